// The packed list of an audit file's relations.

#include <array>
#include <cstdint>

#include "core/assert.h"
#include "xaf/import_data.h"

namespace korvanta::xaf {

namespace {

// The optional members in the order of their flags.
constexpr std::array kOptionalTexts = {
    &XafImportRelation::contact,    &XafImportRelation::telephone,
    &XafImportRelation::fax,        &XafImportRelation::email,
    &XafImportRelation::website,    &XafImportRelation::commerce_nr,
    &XafImportRelation::tax_registration_country, &XafImportRelation::tax_ident};
// Eight texts take bits 0 to 7, so this is bit 8, or 256. A relation with a postal address
// therefore has a flags field of two bytes.
constexpr unsigned kPostalAddressFlag = 1u << kOptionalTexts.size();

// Zero still writes one byte. 300 becomes 0xAC 0x02: its low seven bits, 44, with the high bit
// set, then 300 >> 7 = 2.
void pack_size(std::string& out, std::size_t n) {
  // Seven bits a byte, the high bit set on every byte but the last.
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

void pack_text(std::string& out, std::string_view s) {
  pack_size(out, s.size());
  out.append(s);
}

void pack_address(std::string& out, const relations::Address& a) {
  pack_text(out, a.street);
  pack_text(out, a.city);
  pack_text(out, a.postal_code);
  pack_text(out, a.country);
}

// Fields carry no tags, so the calls must follow the order in which push_back wrote them. The
// buffer is only referenced and must outlive the reader.
struct PackedReader {
  const std::string& in;
  std::size_t at;

  // The low group comes first: 0xAC 0x02 reads as 44 + (2 << 7) = 300, and leaves the position
  // just after the last byte.
  std::size_t size() {
    std::size_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
      const auto b = static_cast<unsigned char>(in[at++]);
      n |= static_cast<std::size_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return n;
    }
  }
  std::string text() {
    const std::size_t n = size();
    std::string s = in.substr(at, n);
    at += n;
    return s;
  }
  relations::Address address() {
    relations::Address a;
    a.street = text();
    a.city = text();
    a.postal_code = text();
    a.country = text();
    return a;
  }
};

}  // namespace

// The order of fields written here is the format: operator* and operator++ walk the same order, so
// a change to one needs the same change in the others.
void XafImportRelations::push_back(const XafImportRelation& r) {
  // Offsets are 32-bit: the uploads are far below 4 GiB.
  KORVANTA_ASSERT(buffer_.size() <= UINT32_MAX, "relations beyond 4 GiB");
  starts_.push_back(static_cast<std::uint32_t>(buffer_.size()));
  unsigned flags = 0;
  for (std::size_t i = 0; i < kOptionalTexts.size(); ++i)
    if (r.*kOptionalTexts[i]) flags |= 1u << i;
  if (r.postal_address) flags |= kPostalAddressFlag;
  pack_size(buffer_, flags);
  pack_text(buffer_, r.id);
  pack_text(buffer_, r.name);
  pack_address(buffer_, r.street_address);
  // Presence decides, not length: an empty text that is present sets its flag and takes one zero
  // byte, while an absent one takes none.
  for (std::size_t i = 0; i < kOptionalTexts.size(); ++i)
    if (r.*kOptionalTexts[i]) pack_text(buffer_, *(r.*kOptionalTexts[i]));
  if (r.postal_address) pack_address(buffer_, *r.postal_address);
  pack_size(buffer_, r.bank_accounts.size());
  for (const auto& b : r.bank_accounts) {
    pack_text(buffer_, b.account_nr);
    // An account has no flags field, so a 0 or 1 before the bank id tells an absent one from an
    // empty one.
    pack_size(buffer_, b.bank_id ? 1 : 0);
    if (b.bank_id) pack_text(buffer_, *b.bank_id);
  }
}

XafImportRelation XafImportRelations::iterator::operator*() const {
  PackedReader u{*buffer_, at_};
  XafImportRelation r;
  const std::size_t flags = u.size();
  r.id = u.text();
  r.name = u.text();
  r.street_address = u.address();
  for (std::size_t i = 0; i < kOptionalTexts.size(); ++i)
    if (flags & (1u << i)) r.*kOptionalTexts[i] = u.text();
  if (flags & kPostalAddressFlag) r.postal_address = u.address();
  const std::size_t accounts = u.size();
  r.bank_accounts.reserve(accounts);
  for (std::size_t k = 0; k < accounts; ++k) {
    relations::BankAccount b;
    b.account_nr = u.text();
    if (u.size() != 0) b.bank_id = u.text();
    r.bank_accounts.push_back(std::move(b));
  }
  return r;
}

XafImportRelations::iterator& XafImportRelations::iterator::operator++() {
  // Past the relation: read it as the unpacking does, without keeping its texts.
  PackedReader u{*buffer_, at_};
  // The right side of += is evaluated first: size() moves the position past the length, which is
  // then added to it. From 10, a one-byte length of 3 leads to 11, then 14.
  auto skip = [&] { u.at += u.size(); };
  const std::size_t flags = u.size();
  for (int i = 0; i < 6; ++i) skip();  // id, name, the street address's four texts
  for (std::size_t i = 0; i < kOptionalTexts.size(); ++i)
    if (flags & (1u << i)) skip();
  if (flags & kPostalAddressFlag)
    for (int i = 0; i < 4; ++i) skip();
  const std::size_t accounts = u.size();
  for (std::size_t k = 0; k < accounts; ++k) {
    skip();
    if (u.size() != 0) skip();
  }
  // This is the flags field of the next relation, or the buffer's end after the last.
  at_ = u.at;
  return *this;
}

}  // namespace korvanta::xaf
