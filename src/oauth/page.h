#pragma once
// The page that ends a sign-on in the browser: it stores the session id and the current user in
// local storage and opens the user interface. It carries its own Content-Security-Policy that
// allows only its one inline script, by hash.

#include <string>
#include <string_view>

namespace korvanta::oauth {

// The text escaped for a single-quoted JavaScript string inside an HTML script element:
// backslashes doubled, apostrophes escaped, "<" as \u003c (so "</script>" cannot end the
// element), and line breaks and U+2028/U+2029 as escapes.
std::string js_single_quoted(std::string_view text);

struct SignInPage {
  std::string html;
  std::string content_security_policy;
};
SignInPage sign_in_page(std::string_view session_id, std::string_view user_json);

}  // namespace korvanta::oauth
