#pragma once
// Our own router: exact match on the raw path, ":param" segments, static segments tried before
// parameters, no trailing-slash matching. Modules build a Router of their own paths and the API
// mounts it under the module's prefix.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace korvanta::http {

using Handler = std::function<Response(Request&)>;
// The rest of the chain, as a layer sees it.
using Next = std::function<Response(Request&)>;
// A layer wraps the inner chain: it may answer itself or call next and work on its response.
using Layer = std::function<Response(Request&, const Next&)>;

struct RouteOptions {
  // The largest body the route accepts (raise it for uploads).
  std::size_t body_limit = kDefaultBodyLimit;
  // Where the body is kept while it arrives, in a file of its own that nobody else can open,
  // instead of in memory; empty: in memory. For routes that take whole files.
  std::string spool_directory{};
};

struct Route {
  std::string method;  // "GET", "POST", ...
  std::string path;    // full path with ":name" segments
  Handler handler;
  RouteOptions options;
};

class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // Registers a route. Registering a method and path twice is a programming error (throws).
  Router& route(std::string_view method, std::string_view path, Handler handler,
                RouteOptions options = {});
  Router& get(std::string_view path, Handler h, RouteOptions o = {});
  Router& post(std::string_view path, Handler h, RouteOptions o = {});
  Router& put(std::string_view path, Handler h, RouteOptions o = {});
  Router& del(std::string_view path, Handler h, RouteOptions o = {});

  // Moves every route of module below prefix ("/api/v1/ledger"); a module path "/" answers at
  // the prefix itself, without a trailing slash.
  Router& mount(std::string_view prefix, Router module);

  struct Match {
    // The route for the method (HEAD falls back to GET); null when the path exists with other
    // methods only.
    const Route* route = nullptr;
    std::vector<std::pair<std::string, std::string>> params;
    // The methods the path answers, for "allow" ("GET,HEAD,POST").
    std::string allow;
  };
  // nullopt when no route has this path.
  std::optional<Match> match(std::string_view method, std::string_view path) const;

  const std::vector<Route>& routes() const { return routes_; }

 private:
  struct Node;
  void insert(std::size_t index);
  std::vector<Route> routes_;
  std::unique_ptr<Node> root_;
};

}  // namespace korvanta::http
