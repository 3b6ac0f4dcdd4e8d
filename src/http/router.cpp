/*
 * Keeps routes in a flat list and finds them through a tree with one level per path segment.
 * Registration appends to the list and then threads the path through the tree, whose end node maps
 * the method to the list index. Matching walks the same tree with the request's segments, collects
 * parameters on the way and then picks the method. A mounted module's routes are registered anew
 * under the prefix, so they pass the same checks as direct ones.
 */
#include "http/router.h"

#include "core/assert.h"
#include "core/encoding.h"
#include "core/text.h"

namespace korvanta::http {

struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> statics;
  std::unique_ptr<Node> param;
  std::string param_name;
  // An index stays right when routes_ grows and moves its elements; a pointer would not.
  std::map<std::string, std::size_t, std::less<>> methods;  // method -> index in routes_
};

namespace {

// "/a/b" -> {"a","b"}; "/" -> {""}; "/a/" -> {"a",""}.
std::vector<std::string_view> split_path(std::string_view path) {
  // Only one leading slash goes, and the pieces are views into path, which must outlive them.
  if (path.starts_with('/')) path.remove_prefix(1);
  return core::split(path, '/');
}



bool is_valid_path(std::string_view p) { return p.starts_with('/'); }

}  // namespace

// The constructor, destructor and moves are defined here because unique_ptr needs the complete
// Node to destroy it. A moved-from router has no root and takes no routes or matches until it is
// assigned again.
Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

Router& Router::route(std::string_view method, std::string_view path, Handler handler,
                      RouteOptions options) {
  KORVANTA_ASSERT(is_valid_path(path), "route path must begin with '/': " + std::string(path));
  routes_.push_back(Route{std::string(method), std::string(path), std::move(handler),
                          std::move(options)});
  // insert() reads the route from the list, so it must be there first.
  insert(routes_.size() - 1);
  return *this;
}

Router& Router::get(std::string_view p, Handler h, RouteOptions o) {
  return route("GET", p, std::move(h), std::move(o));
}
Router& Router::post(std::string_view p, Handler h, RouteOptions o) {
  return route("POST", p, std::move(h), std::move(o));
}
Router& Router::put(std::string_view p, Handler h, RouteOptions o) {
  return route("PUT", p, std::move(h), std::move(o));
}
Router& Router::del(std::string_view p, Handler h, RouteOptions o) {
  return route("DELETE", p, std::move(h), std::move(o));
}

Router& Router::mount(std::string_view prefix, Router module) {
  std::string base(prefix);
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  KORVANTA_ASSERT(is_valid_path(base), "mount prefix must begin with '/'");
  for (auto& r : module.routes_) {
    // Joins without doubling the slash: "/api" and "/x" give "/api/x", "/api" and "/" give "/api",
    // "/" and "/x" give "/x".
    std::string path = r.path == "/" ? base : (base == "/" ? r.path : base + r.path);
    route(r.method, path, std::move(r.handler), std::move(r.options));
  }
  return *this;
}

void Router::insert(std::size_t index) {
  const Route& r = routes_[index];
  Node* node = root_.get();
  for (auto seg : split_path(r.path)) {
    if (seg.starts_with(':')) {
      std::string name(seg.substr(1));
      KORVANTA_ASSERT(!name.empty(), "unnamed path parameter in " + r.path);
      if (!node->param) {
        node->param = std::make_unique<Node>();
        node->param_name = name;
      } else {
        // A position has one parameter node with one name, so "/a/:id" and "/a/:key/b" cannot
        // stand together.
        KORVANTA_ASSERT(node->param_name == name, "conflicting path parameters in " + r.path);
      }
      node = node->param.get();
    } else {
      auto it = node->statics.find(seg);
      if (it == node->statics.end())
        it = node->statics.emplace(std::string(seg), std::make_unique<Node>()).first;
      node = it->second.get();
    }
  }
  // Two tables claiming one method and path: whichever was mounted first would answer, silently.
  const bool first = node->methods.emplace(r.method, index).second;
  KORVANTA_ASSERT(first, "route registered twice: " + r.method + " " + r.path);
}

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// A template, so that this free function can take the router's private Node without naming it.
template <class NodeT>
const NodeT* find_node(const NodeT* node, const std::vector<std::string_view>& segs,
                       std::size_t i, Params& params) {
  // A node that is only a step towards longer paths has no methods; null sends the search back to
  // try other branches.
  if (i == segs.size()) return node->methods.empty() ? nullptr : node;
  auto seg = segs[i];
  if (auto it = node->statics.find(seg); it != node->statics.end()) {
    if (auto* n = find_node(it->second.get(), segs, i + 1, params)) return n;
  }
  // With "/u/me" and "/u/:id/log", the path "/u/me/log" fails below "me" and comes back here with
  // id "me". An empty segment fills no parameter, so "/u/" does not match "/u/:id".
  if (node->param && !seg.empty()) {
    // Decoded only after splitting, so "a%2Fb" stays one segment and gives "a/b".
    params.emplace_back(node->param_name, core::percent_decode(seg));
    if (auto* n = find_node(node->param.get(), segs, i + 1, params)) return n;
    // Undoes the parameter of a failed branch, or it would show up in the match found elsewhere.
    params.pop_back();
  }
  return nullptr;
}

}  // namespace

std::optional<Router::Match> Router::match(std::string_view method, std::string_view path) const {
  if (!path.starts_with('/')) return std::nullopt;
  Match m;
  const Node* node = find_node(root_.get(), split_path(path), 0, m.params);
  if (!node) return std::nullopt;
  auto it = node->methods.find(method);
  if (it == node->methods.end() && method == "HEAD") it = node->methods.find("GET");
  // Points into routes_, so the match must not be used after another route is added. With no route
  // for the method it stays null, while allow is still filled below.
  if (it != node->methods.end()) m.route = &routes_[it->second];
  for (const auto& [meth, idx] : node->methods) {
    if (!m.allow.empty()) m.allow += ',';
    m.allow += meth;
    // HEAD is named beside GET only when it has no route of its own, which the loop lists itself.
    if (meth == "GET" && !node->methods.contains("HEAD")) m.allow += ",HEAD";
  }
  return m;
}

}  // namespace korvanta::http
