#pragma once
// What the e-invoice tests share: running an official rule set over a folder of invoices with
// Saxon-HE, and reading the fatal failures out of the SVRL reports it writes.

#include <filesystem>
#include <set>
#include <string>

namespace korvanta::testing {

// The Saxon command that applies one compiled rule set (an XSLT) to every invoice of `in` and
// writes one SVRL report per invoice into `out`, under the invoice's own name.
inline std::string saxon_rules_command(const std::filesystem::path& in,
                                       const std::filesystem::path& xslt,
                                       const std::filesystem::path& out) {
  return "java -cp /usr/share/java/Saxon-HE.jar net.sf.saxon.Transform -s:" + in.string() +
         " -xsl:" + xslt.string() + " -o:" + out.string() + " 2>/dev/null";
}

// The ids of the fatal failed asserts of an SVRL report.
inline std::set<std::string> fatal_asserts(const std::string& svrl) {
  std::set<std::string> out;
  for (std::size_t at = svrl.find("<svrl:failed-assert"); at != std::string::npos;
       at = svrl.find("<svrl:failed-assert", at + 1)) {
    const std::string tag = svrl.substr(at, svrl.find('>', at) - at);
    auto attr = [&](const std::string& name) {
      const auto b = tag.find(name + "=\"");
      if (b == std::string::npos) return std::string();
      const auto s = b + name.size() + 2;
      return tag.substr(s, tag.find('"', s) - s);
    };
    if (attr("flag") == "fatal") out.insert(attr("id"));
  }
  return out;
}

}  // namespace korvanta::testing
