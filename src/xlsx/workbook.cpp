/*
 * Opens a zipped SpreadsheetML workbook from bytes in memory and turns one sheet at a time into a
 * rectangular grid of typed cells. Opening copies the bytes, lets libzip read from that copy, and
 * follows the relationship parts to the sheet names, shared strings and date styles. Reading a
 * sheet relies on those tables: it inflates the sheet's part, pulls its XML nodes in document
 * order, resolves cells against the tables, and lays out the grid once the used area is known. Zip
 * entries are inflated through one function that counts bytes against the limits. Failures travel
 * back as text in std::expected.
 */
#include "xlsx/workbook.h"

#include <libxml/xmlreader.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "core/xml_reader.h"
#include "core/xml_scan.h"

namespace korvanta::xlsx {
namespace {

// ---- zip -------------------------------------------------------------------------------------

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// ---- XML -------------------------------------------------------------------------------------

// A pull reader over one part, opened as every outside document is (core/xml_reader.h): a
// document that declares a DTD at all is refused before it is parsed, which also keeps internal
// entity declarations (billion laughs) out, and every text it hands on is valid UTF-8.
class XmlPull {
 public:
  // A constructor cannot return a failure, so a refused document leaves r_ null and its reason in
  // error_. The first next() then returns false, and the caller's usual error() check after the
  // loop reports it.
  XmlPull(const std::string& text, const std::string& part) : part_(part) {
    auto opened = core::open_outside_xml(text);
    if (opened) r_ = opened->release();
    else error_ = fmt::format("{}: {}", part_, opened.error());
  }
  ~XmlPull() {
    if (r_ != nullptr) xmlFreeTextReader(r_);
  }
  // The destructor frees r_, so a copy would free the same reader twice.
  XmlPull(const XmlPull&) = delete;
  XmlPull& operator=(const XmlPull&) = delete;

  // true on a node, false at the end; a malformed document sets error().
  bool next() {
    // False means either the end or a failure, so a loop over next() must be followed by a look at
    // error(). The node accessors below describe the current node and have meaning only after
    // next() returned true.
    if (r_ == nullptr) {
      if (error_.empty()) error_ = fmt::format("{}: cannot start the XML reader", part_);
      return false;
    }
    int rc = xmlTextReaderRead(r_);
    if (rc < 0) {
      error_ = fmt::format("{}: malformed XML", part_);
      return false;
    }
    if (rc == 0) return false;
    if (type() == XML_READER_TYPE_DOCUMENT_TYPE) {
      error_ = fmt::format("{}: {}", part_, core::kXmlDocumentTypeRefusal);
      return false;
    }
    // libxml2 passes overlong UTF-8 inside CDATA sections.
    if (auto refusal = core::xml_node_refusal(r_)) {
      error_ = fmt::format("{}: {}", part_, *refusal);
      return false;
    }
    return true;
  }
  int type() const { return xmlTextReaderNodeType(r_); }
  // An end node has the same depth as its start node. Callers remember the depth of a start
  // element and recognise its end by it, even when elements of the same name are nested inside.
  int depth() const { return xmlTextReaderDepth(r_); }
  bool is_start() const { return type() == XML_READER_TYPE_ELEMENT; }
  bool is_end() const { return type() == XML_READER_TYPE_END_ELEMENT; }
  // libxml2 delivers no end node for an element written as a single empty tag. Code that waits for
  // an end must test this first, or it would read on past the element.
  bool is_empty_element() const { return xmlTextReaderIsEmptyElement(r_) == 1; }
  bool is_text() const {
    // White space can arrive as node kinds of its own. Without the last two, a text run made only
    // of spaces would vanish from the collected string.
    int t = type();
    return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA ||
           t == XML_READER_TYPE_WHITESPACE || t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
  }
  // Elements are matched by local name, so prefixed and Strict documents read alike.
  std::string_view local_name() const {
    const xmlChar* n = xmlTextReaderConstLocalName(r_);
    return n == nullptr ? std::string_view{} : reinterpret_cast<const char*>(n);
  }
  // The view points into memory owned by the reader and does not outlive the next read, so text
  // that is kept has to be copied, as attribute() does.
  std::string_view value() const {
    const xmlChar* v = xmlTextReaderConstValue(r_);
    return v == nullptr ? std::string_view{} : reinterpret_cast<const char*>(v);
  }
  // The attribute of that local name; with `namespaced`, only one that stands in a namespace.
  std::optional<std::string> attribute(std::string_view name, bool namespaced = false) {
    std::optional<std::string> found;
    if (xmlTextReaderMoveToFirstAttribute(r_) != 1) return found;
    do {
      // While the reader stands on an attribute, local_name() and value() describe that attribute
      // and not the element.
      if (local_name() != name) continue;
      const xmlChar* ns = xmlTextReaderConstNamespaceUri(r_);
      if (namespaced != (ns != nullptr)) continue;
      found = std::string(value());
      break;
    } while (xmlTextReaderMoveToNextAttribute(r_) == 1);
    // Steps back from the attribute to its element. Otherwise later calls to type(), depth() or
    // is_empty_element() would describe the attribute and the callers' depth tracking would fail.
    xmlTextReaderMoveToElement(r_);
    return found;
  }
  const std::string& error() const { return error_; }

 private:
  std::string part_;
  xmlTextReaderPtr r_ = nullptr;
  std::string error_;
};

// Reads from a start element to its end. With `rich`, only text inside <t> counts and phonetic
// runs (<rPh>) are skipped; otherwise every text node counts.
std::string collect_text(XmlPull& x, bool rich) {
  std::string out;
  if (x.is_empty_element()) return out;
  const int base = x.depth();
  int t_depth = -1;
  int rph_depth = -1;
  while (x.next()) {
    if (x.is_end() && x.depth() == base) break;
    // Depths are recorded only for elements that will have an end node. An empty t element would
    // otherwise leave t_depth set, and text outside any t would be counted.
    if (x.is_start() && !x.is_empty_element()) {
      if (x.local_name() == "rPh" && rph_depth < 0) rph_depth = x.depth();
      if (x.local_name() == "t" && t_depth < 0) t_depth = x.depth();
    } else if (x.is_end()) {
      if (x.depth() == rph_depth) rph_depth = -1;
      if (x.depth() == t_depth) t_depth = -1;
    } else if (x.is_text()) {
      // Text under a phonetic run also sits inside a t element, so both depths are needed: t_depth
      // must be set and rph_depth must not.
      if (!rich || (t_depth >= 0 && rph_depth < 0)) out += x.value();
    }
  }
  return out;
}

// ---- part paths ------------------------------------------------------------------------------

std::string directory_of(std::string_view part) {
  auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string{} : std::string(part.substr(0, slash + 1));
}

// A relationship target relative to the source part's folder, or absolute from the package
// root; ".." steps up but never above the root.
std::string resolve_target(std::string_view source_part, std::string_view target) {
  std::string joined = (!target.empty() && target.front() == '/')
                           ? std::string(target.substr(1))
                           : directory_of(source_part) + std::string(target);
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes joined.size(), so a path ending in a slash takes one last round with an
  // empty segment, which is dropped. From xl/workbook.xml, the target worksheets/sheet1.xml gives
  // xl/worksheets/sheet1.xml, and ../docProps/app.xml gives docProps/app.xml.
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string seg = joined.substr(start, end - start);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The relationships of a part lie in a _rels folder beside it: xl/workbook.xml has
// xl/_rels/workbook.xml.rels.
std::string rels_part_of(std::string_view part) {
  auto dir = directory_of(part);
  return dir + "_rels/" + std::string(part.substr(dir.size())) + ".rels";
}

// Transitional and Strict files use different URI prefixes for the same relationship type, so only
// the last segment is compared.
bool type_ends_with(std::string_view type, std::string_view suffix) {
  return type.size() >= suffix.size() && type.substr(type.size() - suffix.size()) == suffix;
}

struct Relationship {
  std::string id, type, target;
};

// ---- number formats --------------------------------------------------------------------------

bool builtin_date_format(std::uint32_t id) {
  // Consulted only for ids that the styles part does not define itself. Ids between the ranges,
  // such as 23 or 40, count as plain numbers.
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58);
}

// A format code shows a date or time when, outside quoted literals, escaped characters and
// bracketed colours or conditions, it holds a date or time letter. Elapsed-time brackets
// ([h], [mm], [ss]) are durations and count as well.
bool custom_date_format(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      // Jumps to the closing quote, and the loop's increment then steps past it. In "dagen "0 the
      // quoted d is passed over and the code counts as a number format.
      auto end = code.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      // Each of these three characters takes the next one as its operand, so that character is no
      // date letter.
      ++i;
    } else if (c == '[') {
      auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) return false;
      auto inside = code.substr(i + 1, end - i - 1);
      // all_of is true for an empty range, hence the separate test for empty brackets. [h] passes,
      // while [Red] fails on its r and is skipped whole, so that its d does not count as a day.
      if (!inside.empty() && std::all_of(inside.begin(), inside.end(), [](char ch) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return ch == 'h' || ch == 'm' || ch == 's';
          }))
        return true;
      i = end;
    } else {
      char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') return true;
    }
  }
  return false;
}

// ---- cell references -------------------------------------------------------------------------

constexpr std::uint32_t kMaxRows = 1'048'576;
// Both limits are counts. The highest zero-based row is 1,048,575 and the highest column is
// 16,383.
constexpr std::uint32_t kMaxCols = 16'384;

// "C7" gives column 2, row 6.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_ref(std::string_view ref) {
  std::size_t i = 0;
  std::uint64_t col = 0;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
    // Column letters are a base-26 number whose digits run from 1 to 26: AA is 1 * 26 + 1 = 27,
    // index 26, and XFD is 16,384, index 16,383. Checking the limit after each letter keeps a long
    // run of letters from overflowing col.
    col = col * 26 + static_cast<std::uint64_t>(std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    if (col > kMaxCols) return std::nullopt;
    ++i;
  }
  if (i == 0 || i == ref.size()) return std::nullopt;
  std::uint64_t row = 0;
  auto [p, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  // The digits must reach the end of the reference, so C7x and C$7 are refused. Row 0 is refused
  // because row - 1 would wrap around.
  if (ec != std::errc{} || p != ref.data() + ref.size() || row == 0 || row > kMaxRows)
    return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(col - 1), static_cast<std::uint32_t>(row - 1)};
}

// Parses independently of the locale, with a point as decimal separator. std::from_chars takes
// neither leading spaces nor a plus sign, so they are stripped first. Anything left over after the
// number, as in 12abc, gives nullopt.
std::optional<double> parse_number(std::string_view v) {
  auto t = v;
  while (!t.empty() && (t.front() == ' ' || t.front() == '+')) t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  double d = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (ec != std::errc{} || p != t.data() + t.size() || t.empty()) return std::nullopt;
  return d;
}

}  // namespace

struct ZipCloser {
  // Discarding closes the archive without trying to write anything back.
  void operator()(zip_t* z) const { zip_discard(z); }
};

struct Workbook::Impl {
  std::unique_ptr<zip_t, ZipCloser> zip;
  std::string bytes;  // the zip source reads from this copy
  Limits limits;
  // Runs on over all calls of read_entry and is never reset, so reading the same sheet twice
  // counts its bytes twice.
  std::uint64_t inflated_total = 0;
  std::vector<std::string> names;
  std::vector<std::string> sheet_parts;  // beside names
  // Indexed by the number in a cell of type s. Elements without text still take a slot, or later
  // indices would shift.
  std::vector<std::shared_ptr<const std::string>> shared_strings;
  std::vector<bool> date_styles;  // by cellXfs index
  bool over_limit = false;

  // Builds the refusal and sets over_limit in one step. The flag is never cleared, so after one
  // such refusal limits_exceeded() stays true for this workbook.
  std::unexpected<std::string> limit(std::string text) {
    over_limit = true;
    return std::unexpected(std::move(text));
  }

  // nullopt with `missing` set when the entry does not exist.
  std::expected<std::optional<std::string>, std::string> read_entry(const std::string& name) {
    zip_int64_t index = zip_name_locate(zip.get(), name.c_str(), 0);
    // The exact name is preferred. The second search ignores case, for packages whose
    // relationships spell a part name differently from the zip directory.
    if (index < 0) index = zip_name_locate(zip.get(), name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return std::optional<std::string>{};
    // A declared size beyond the limit is refused before anything is inflated.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE) != 0 && st.size > limits.max_entry_bytes)
      return limit(fmt::format("{}: entry inflates beyond {} bytes", name, limits.max_entry_bytes));
    std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0));
    if (!f) return std::unexpected(fmt::format("{}: {}", name, zip_strerror(zip.get())));
    std::string out;
    char buf[65536];
    // The sizes in the directory are the file's own claim; the bytes actually inflated count.
    for (;;) {
      zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
      if (n < 0) return std::unexpected(fmt::format("{}: {}", name, zip_file_strerror(f.get())));
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      inflated_total += static_cast<std::uint64_t>(n);
      // Checked after every chunk, so an entry can pass the limit by at most one 64 KiB buffer
      // before it is refused.
      if (out.size() > limits.max_entry_bytes)
        return limit(fmt::format("{}: entry inflates beyond {} bytes", name, limits.max_entry_bytes));
      if (inflated_total > limits.max_total_bytes)
        return limit(fmt::format("workbook inflates beyond {} bytes", limits.max_total_bytes));
    }
    return std::optional<std::string>(std::move(out));
  }

  // Lists the internal relationships of a part with their targets resolved to full part names. A
  // part without a relationships entry yields an empty list, not an error.
  std::expected<std::vector<Relationship>, std::string> read_rels(const std::string& source_part) {
    std::vector<Relationship> out;
    std::string part = rels_part_of(source_part);
    auto text = read_entry(part);
    if (!text) return std::unexpected(text.error());
    if (!*text) return out;
    XmlPull x(**text, part);
    while (x.next()) {
      if (!x.is_start() || x.local_name() != "Relationship") continue;
      Relationship r;
      r.id = x.attribute("Id").value_or("");
      r.type = x.attribute("Type").value_or("");
      r.target = x.attribute("Target").value_or("");
      // An external target is no part of the package. resolve_target would turn it into a path
      // that might match an entry by accident.
      if (x.attribute("TargetMode").value_or("") == "External") continue;
      r.target = resolve_target(source_part, r.target);
      out.push_back(std::move(r));
    }
    if (!x.error().empty()) return std::unexpected(x.error());
    return out;
  }

  // Runs once, from open(). The order matters: the package relationships name the workbook part,
  // and that part's own relationships name the sheets, strings and styles.
  std::expected<void, std::string> load() {
    // The main part from the package relationships; older writers are found at the usual place.
    std::string workbook_part = "xl/workbook.xml";
    auto root = read_rels("");
    if (!root) return std::unexpected(root.error());
    for (const auto& r : *root)
      if (type_ends_with(r.type, "/officeDocument")) workbook_part = r.target;

    auto text = read_entry(workbook_part);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::unexpected(fmt::format("{} is missing", workbook_part));
    std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
    {
      XmlPull x(**text, workbook_part);
      while (x.next()) {
        // The relationship id is the id attribute that carries a namespace, whatever prefix the
        // file gives it.
        if (x.is_start() && x.local_name() == "sheet")
          sheets.emplace_back(x.attribute("name").value_or(""), x.attribute("id", true).value_or(""));
      }
      if (!x.error().empty()) return std::unexpected(x.error());
    }
    auto rels = read_rels(workbook_part);
    if (!rels) return std::unexpected(rels.error());
    std::string strings_part, styles_part;
    for (const auto& r : *rels) {
      if (type_ends_with(r.type, "/sharedStrings")) strings_part = r.target;
      if (type_ends_with(r.type, "/styles")) styles_part = r.target;
    }
    // names and sheet_parts grow together, so one index serves both. A sheet whose relationship is
    // not found gets an empty part and fails only when that sheet is read, leaving the others
    // readable.
    for (auto& [name, id] : sheets) {
      auto it = std::find_if(rels->begin(), rels->end(), [&](const Relationship& r) { return r.id == id; });
      names.push_back(name);
      sheet_parts.push_back(it == rels->end() ? std::string{} : it->target);
    }
    if (!strings_part.empty()) {
      auto s = read_entry(strings_part);
      if (!s) return std::unexpected(s.error());
      if (*s) {
        XmlPull x(**s, strings_part);
        while (x.next())
          if (x.is_start() && x.local_name() == "si")
            shared_strings.push_back(std::make_shared<const std::string>(collect_text(x, true)));
        if (!x.error().empty()) return std::unexpected(x.error());
      }
    }
    if (!styles_part.empty()) {
      auto s = read_entry(styles_part);
      if (!s) return std::unexpected(s.error());
      if (*s) {
        std::map<std::uint32_t, bool> custom;
        XmlPull x(**s, styles_part);
        // Only xf elements directly under cellXfs count. Other lists in the styles part hold xf
        // elements too, and taking those in would shift the indices that cells refer to. -1 means
        // outside the list and matches no depth.
        int xfs_depth = -1;
        while (x.next()) {
          if (x.is_start() && x.local_name() == "numFmt") {
            std::uint32_t id = 0;
            auto ids = x.attribute("numFmtId").value_or("");
            std::from_chars(ids.data(), ids.data() + ids.size(), id);
            custom[id] = custom_date_format(x.attribute("formatCode").value_or(""));
          } else if (x.is_start() && x.local_name() == "cellXfs" && !x.is_empty_element()) {
            xfs_depth = x.depth();
          } else if (x.is_end() && x.depth() == xfs_depth) {
            xfs_depth = -1;
          } else if (x.is_start() && x.local_name() == "xf" && xfs_depth >= 0 && x.depth() == xfs_depth + 1) {
            std::uint32_t id = 0;
            auto ids = x.attribute("numFmtId").value_or("0");
            std::from_chars(ids.data(), ids.data() + ids.size(), id);
            // A format code defined in the file wins over the built-in meaning of the same id. The
            // lookup happens as the xf is read, so it relies on the numFmt elements standing
            // earlier in the part.
            auto c = custom.find(id);
            date_styles.push_back(c != custom.end() ? c->second : builtin_date_format(id));
          }
        }
        if (!x.error().empty()) return std::unexpected(x.error());
      }
    }
    return {};
  }
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The move operations and the destructor are defaulted here because unique_ptr needs the complete
// Impl to delete it. A moved-from Workbook has no Impl and must not be queried.
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

std::expected<Workbook, std::string> Workbook::open(std::string_view bytes, Limits limits) {
  auto impl = std::make_unique<Impl>();
  // The zip source keeps a pointer into this buffer, so it is filled before the source is created
  // and must not change afterwards. Impl lives on the heap, so moving a Workbook leaves the buffer
  // where it is.
  impl->bytes.assign(bytes);
  impl->limits = limits;
  if (impl->bytes.empty()) return std::unexpected(std::string("empty file"));
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &err);
  if (src == nullptr) {
    // The message belongs to err, so it is copied before zip_error_fini releases it.
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return std::unexpected(text);
  }
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (z == nullptr) {
    // A failed open leaves the source with the caller. After a successful one the archive owns it,
    // and freeing it here would be a double release.
    zip_source_free(src);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return std::unexpected(text);
  }
  zip_error_fini(&err);
  // Taken over before the checks below, so their early returns release the archive as well.
  impl->zip.reset(z);
  auto entries = zip_get_num_entries(z, 0);
  if (entries < 0 || static_cast<std::uint64_t>(entries) > limits.max_entries)
    return std::unexpected(fmt::format("more than {} entries", limits.max_entries));
  if (auto loaded = impl->load(); !loaded) return std::unexpected(loaded.error());
  return Workbook(std::move(impl));
}

const std::string& Text::str() const {
  // A default-constructed Text holds no string. The static object gives the returned reference
  // something that outlives the call.
  static const std::string empty;
  return text_ ? *text_ : empty;
}

const std::vector<std::string>& Workbook::sheet_names() const { return impl_->names; }
bool Workbook::limits_exceeded() const { return impl_->over_limit; }

// Works in two passes: cells with a value are first collected with their positions, then the grid
// is sized from their bounds and filled. With duplicate sheet names the first one is read.
std::expected<Grid, std::string> Workbook::read_sheet(std::string_view name) {
  auto it = std::find(impl_->names.begin(), impl_->names.end(), name);
  if (it == impl_->names.end()) return std::unexpected(fmt::format("no sheet named {}", name));
  const std::string& part = impl_->sheet_parts[static_cast<std::size_t>(it - impl_->names.begin())];
  if (part.empty()) return std::unexpected(fmt::format("sheet {} has no part", name));
  auto text = impl_->read_entry(part);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::unexpected(fmt::format("{} is missing", part));

  struct Placed {
    std::uint32_t row, col;
    Cell cell;
  };
  std::vector<Placed> cells;
  std::uint64_t seen = 0;
  std::uint64_t text_bytes = 0;
  std::uint32_t row = 0;
  std::int64_t last_row = -1;
  std::int64_t last_col = -1;
  XmlPull x(**text, part);
  while (x.next()) {
    if (!x.is_start()) continue;
    auto ln = x.local_name();
    if (ln == "row") {
      auto r = x.attribute("r");
      std::uint64_t n = 0;
      if (r) {
        auto [p, ec] = std::from_chars(r->data(), r->data() + r->size(), n);
        if (ec != std::errc{} || p != r->data() + r->size() || n == 0 || n > kMaxRows)
          return std::unexpected(fmt::format("{}: invalid row number", part));
        row = static_cast<std::uint32_t>(n - 1);
      } else {
        // A row without a number follows the previous row. last_row starts at -1, so a first row
        // without a number becomes row 0.
        row = static_cast<std::uint32_t>(last_row + 1);
      }
      last_row = row;
      last_col = -1;
      continue;
    }
    if (ln != "c") continue;
    // Cells without a value count as well, which bounds the parsing work and not just the size of
    // the result.
    if (++seen > impl_->limits.max_cells)
      return impl_->limit(fmt::format("more than {} cells", impl_->limits.max_cells));
    // A cell without a reference stands right of the previous one: after C1, last_col is 2 and the
    // next cell falls in column 3, which is D.
    std::uint32_t col = static_cast<std::uint32_t>(last_col + 1);
    if (auto r = x.attribute("r")) {
      auto pos = parse_ref(*r);
      if (!pos) return std::unexpected(fmt::format("{}: invalid cell reference", part));
      col = pos->first;
      row = pos->second;
    }
    // parse_ref has already bounded explicit columns, so this catches a run of cells without
    // references that goes past the last column.
    if (col >= kMaxCols) return std::unexpected(fmt::format("{}: invalid cell reference", part));
    last_col = col;
    std::string type = x.attribute("t").value_or("n");
    // A cell without a style uses entry 0 of date_styles.
    std::size_t style = 0;
    if (auto s = x.attribute("s")) std::from_chars(s->data(), s->data() + s->size(), style);
    std::optional<std::string> v;
    std::optional<std::string> inline_text;
    if (!x.is_empty_element()) {
      // Consumes everything up to the cell's own end node. A formula's text is passed over, since
      // only the stored value and inline text are collected.
      const int base = x.depth();
      while (x.next()) {
        if (x.is_end() && x.depth() == base) break;
        if (!x.is_start()) continue;
        if (x.local_name() == "v") v = collect_text(x, false);
        else if (x.local_name() == "is") inline_text = collect_text(x, true);
      }
      // Leaves only the outer loop. The check after it returns the error, and the half-read cell
      // is not stored.
      if (!x.error().empty()) break;
    }
    // Content that cannot be used, such as a shared string index out of range or a number that
    // does not parse, leaves the cell Empty instead of failing the sheet.
    Cell cell = Empty{};
    if (type == "inlineStr") {
      if (inline_text) cell = Text(std::move(*inline_text));
    } else if (type == "s") {
      std::size_t index = 0;
      if (v) {
        auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), index);
        if (ec == std::errc{} && index < impl_->shared_strings.size())
          cell = Text(impl_->shared_strings[index]);
      }
    } else if (type == "str") {
      if (v) cell = Text(std::move(*v));
    } else if (type == "b") {
      if (v) cell = (*v == "1" || *v == "true");
    } else if (type == "e") {
      if (v) cell = Error{*v};
    } else if (type == "d") {
      if (v) cell = DateTime{};
    } else if (v) {
      if (auto d = parse_number(*v)) {
        // A style index beyond the table counts as no date, so the value stays a plain number.
        bool is_date = style < impl_->date_styles.size() && impl_->date_styles[style];
        if (is_date) cell = DateTime{*d};
        else cell = *d;
      }
    }
    if (const auto* t = std::get_if<Text>(&cell)) {
      // The string's length is added for every cell that shows it. With 9,500,000 bytes per cell,
      // 14 cells make 133,000,000, still under the default of 134,217,728, and the 15th is
      // refused.
      text_bytes += t->str().size();
      if (text_bytes > impl_->limits.max_text_bytes)
        return impl_->limit(fmt::format("{}: cell text beyond {} bytes", part, impl_->limits.max_text_bytes));
    }
    // Empty cells are dropped, so formatting alone does not widen the used area. A Text of length
    // zero is not Empty and does widen it.
    if (!std::holds_alternative<Empty>(cell)) cells.push_back({row, col, std::move(cell)});
  }
  if (!x.error().empty()) return std::unexpected(x.error());

  Grid grid;
  if (cells.empty()) return grid;
  // These starting values give a true rectangle only if there is at least one cell, hence the
  // return above.
  std::uint32_t r0 = UINT32_MAX, c0 = UINT32_MAX, r1 = 0, c1 = 0;
  for (const auto& p : cells) {
    r0 = std::min(r0, p.row);
    c0 = std::min(c0, p.col);
    r1 = std::max(r1, p.row);
    c1 = std::max(c1, p.col);
  }
  std::uint64_t area = std::uint64_t{r1 - r0 + 1} * std::uint64_t{c1 - c0 + 1};
  // A few cells far apart can span a huge rectangle, so this must come before the rows are
  // allocated. The product is taken in 64 bits because a full sheet, 1,048,576 * 16,384 cells,
  // does not fit in 32.
  if (area > impl_->limits.max_cells)
    return impl_->limit(fmt::format("used area spans more than {} cells", impl_->limits.max_cells));
  grid.first_row = r0;
  grid.first_col = c0;
  grid.rows.assign(r1 - r0 + 1, std::vector<Cell>(c1 - c0 + 1, Empty{}));
  // If two cells claim the same position, the later one in the document wins.
  for (auto& p : cells) grid.rows[p.row - r0][p.col - c0] = std::move(p.cell);
  return grid;
}

}  // namespace korvanta::xlsx
