#include "app/web_app.h"

#include "core/log.h"

#include <spdlog/spdlog.h>
#include "auth/middleware.h"
#include "http/layers.h"
#include "http/web.h"

namespace korvanta::app {

http::Router build_api_router(const AppState&) {
  http::Router api;
  return api;
}

http::App build_web_app(AppState state, const std::optional<std::filesystem::path>& exe_dir) {
  http::ApiLayers layers;
  auto cors = http::CorsConfig::from_env();
  if (!cors) {
    core::logger("korvanta")->error("{}; the default local origins apply", cors.error());
    cors = http::CorsConfig::from_value(std::nullopt);
  }
  layers.cors = std::move(*cors);
  layers.authentication = api::auth_middleware(state);
  layers.request_audit = api::audit_middleware(state);
  auto api = std::make_shared<const http::Api>(build_api_router(state), std::move(layers));
  auto web = std::make_shared<const http::WebApp>(
      api, http::WebDirs{http::resolve_static_dir(exe_dir), http::resolve_docs_dir(exe_dir)});
  return [web](http::Request& req) { return web->handle(req); };
}

}  // namespace korvanta::app
