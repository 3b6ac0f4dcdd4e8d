#pragma once
// The HTTP module. Entry points:
// - Request, Response (request.h, response.h): what layers and handlers see and answer.
// - Router (router.h): routes by method and raw path with ":param" segments; modules build one
//   each and it is mounted under the module's prefix. Per route: its body limit.
// - Api (layers.h): the router inside the five header layers, tracing, CORS and the two
//   middleware slots (authentication, request audit); CorsConfig::from_env for the origins.
// - WebApp (web.h): the Api, /docs-raw and the static fallback inside the six outer layers.
// - Server (server.h) serves an App on an address; bind_listener (listener.h) does the product's
//   PORT / KORVANTA_BIND steps and takes the port, serve_listener then serves on it.
// - RateLimiter (rate_limiter.h).

#include "http/layers.h"
#include "http/listener.h"
#include "http/rate_limiter.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "http/server.h"
#include "http/web.h"
