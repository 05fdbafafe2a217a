#include "LiveServer.h"

// Header-only, without OpenSSL: plain HTTP on the loopback address.
#include <httplib.h>

#include <chrono>

#include "EventText.h"
#include "LivePage.h"

namespace ostrel::live {
namespace {

using namespace std::chrono_literals;

// The stream's heartbeat: the status (the ages in it) once a second.
constexpr auto kStatusEvery = 1s;

void CommonHeaders(httplib::Response& res) {
  // The token is in the page's URL: no Referer may carry it to a tile
  // server, and nothing of the page may be kept by a cache.
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                 "img-src data: http: https:; connect-src 'self'; frame-ancestors 'none'");
}

void Refuse(httplib::Response& res, int status, const char* why) {
  res.status = status;
  res.set_content(why, "text/plain; charset=utf-8");
}

}  // namespace

LiveServer::LiveServer(LiveStore& store, PageSettings settings)
    : store_(store), settings_(std::move(settings)), server_(std::make_unique<httplib::Server>()) {}

LiveServer::~LiveServer() {
  Stop();
}

std::optional<std::uint16_t> LiveServer::Bind(const ListenAddress& address) {
  int port = address.port;
  if (port == 0) {
    port = server_->bind_to_any_port(address.host);
    if (port < 0) return std::nullopt;
  } else if (!server_->bind_to_port(address.host, port)) {
    return std::nullopt;
  }
  port_ = static_cast<std::uint16_t>(port);
  urlHost_ = address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  access_.emplace(MakeToken(), address.host, port_);
  AddRoutes();
  return port_;
}

std::string LiveServer::Url() const {
  return "http://" + urlHost_ + ":" + std::to_string(port_) + "/?token=" + access_->Token();
}

bool LiveServer::Run() {
  return server_->listen_after_bind();
}

void LiveServer::Stop() {
  store_.Stop();
  if (server_) server_->stop();
}

void LiveServer::AddRoutes() {
  const Access& access = *access_;
  server_->set_pre_routing_handler([&access](const httplib::Request& req, httplib::Response& res) {
    CommonHeaders(res);
    if (!access.HostAllowed(req.get_header_value("Host"))) {
      Refuse(res, 403, "Refused: the Host header does not name this server.\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    std::string token;
    if (req.has_param("token")) {
      token = req.get_param_value("token");
    } else {
      const std::string cookies = req.get_header_value("Cookie");
      if (const auto cookie = Access::CookieToken(cookies)) token = *cookie;
    }
    if (!access.TokenMatches(token)) {
      Refuse(res, 403, "Refused: open the URL that ostrel-live printed, with its token.\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Get("/", [this, &access](const httplib::Request& req, httplib::Response& res) {
    // The cookie lets the stream and a reload in without the token in their URL.
    if (req.has_param("token")) res.set_header("Set-Cookie", access.SetCookieValue());
    res.set_content(LivePageHtml(store_.Thresholds(), settings_.logName, settings_.tiles,
                                 settings_.staleSeconds),
                    "text/html; charset=utf-8");
  });

  server_->Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    if (++streams_ > kMaxStreams) {
      --streams_;
      Refuse(res, 503, "Too many pages open at once.\n");
      return;
    }
    // A browser that reconnects names the last event it got; a page that
    // was away for longer names it in the query.
    std::optional<StreamPosition> since =
        ParseStreamPosition(req.get_header_value("Last-Event-ID"));
    if (!since && req.has_param("since")) since = ParseStreamPosition(req.get_param_value("since"));
    struct Stream {
      std::optional<StreamPosition> position;
      std::uint64_t version = 0;
      Clock::time_point nextStatus{};
      bool started = false;
    };
    auto stream = std::make_shared<Stream>();
    stream->position = since;
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
          if (store_.Stopped()) {
            sink.done();
            return true;
          }
          const auto write = [&sink](const std::string& text) {
            return sink.write(text.data(), text.size());
          };
          // A browser waits a second before it reconnects.
          if (!stream->started && !write("retry: 1000\n\n")) return false;
          stream->started = true;
          const std::uint64_t version = store_.Version();
          const RecordBatch batch = store_.After(stream->position, kRecordsPerEvent);
          if (batch.reset || !batch.records.empty()) {
            if (!write(RecordsEvent(batch))) return false;
            const std::uint64_t last = batch.records.empty() ? 0 : batch.records.back().seq;
            stream->position = StreamPosition{batch.generation, last};
            // More may be waiting; the status follows once all is sent.
            stream->nextStatus = Clock::time_point{};
            return true;
          }
          const auto now = Clock::now();
          if (now >= stream->nextStatus) {
            if (!write(
                    StatusEvent(store_.Status(now), store_.Thresholds(), settings_.staleSeconds))) {
              return false;
            }
            stream->nextStatus = now + kStatusEvery;
          }
          stream->version = store_.WaitForChange(version, stream->nextStatus - Clock::now());
          return true;
        },
        [this](bool) { --streams_; });
  });
}

}  // namespace ostrel::live
