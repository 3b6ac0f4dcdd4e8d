/*
 * Builds the page that stores the session and user in the browser's local storage and then goes to
 * "/", together with a policy that admits just that inline script.
 */
#include "oauth/page.h"

#include "core/encoding.h"

namespace korvanta::oauth {

// Without the escape for '<', a value holding "</script>" would end the script element early.
std::string js_single_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') out += "\\\\";
    else if (c == '\'') out += "\\'";
    else if (c == '<') out += "\\u003c";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
             (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Together with the loop's own step this passes the three UTF-8 bytes of U+2028 or U+2029.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

SignInPage sign_in_page(std::string_view session_id, std::string_view user_json) {
  std::string script = "localStorage.setItem('sessionId','" + js_single_quoted(session_id) +
                       "');localStorage.setItem('currentUser','" + js_single_quoted(user_json) +
                       "');window.location.href='/';";
  SignInPage page;
  page.html = "<!DOCTYPE html><html><head><title>Logging in...</title></head><body><script>" +
              script +
              "</script><p>Logging in... <a href=\"/\">Click here</a> if you are not "
              "redirected.</p></body></html>";
  // The hash covers the exact text between the script tags, so even one added space there would
  // make the browser block it.
  page.content_security_policy = "default-src 'none'; script-src 'sha256-" +
                                 core::base64_encode(core::sha256(script)) +
                                 "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  return page;
}

}  // namespace korvanta::oauth
