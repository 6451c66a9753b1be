// Serves the program's embedded web content on 127.0.0.1, each file with the
// security policy the shell gives it, for the browser tests. Prints the port,
// then serves until its standard input closes.
#include <httplib.h>

#include <iostream>
#include <string>
#include <thread>

#include "app/app_context.h"
#include "shell/grant.h"

int main() {
  using namespace quillora;
  const AppContext context = build_app_context();
  httplib::Server server;
  for (const EmbeddedAsset& asset : context.assets) {
    server.Get(std::string(asset.path), [&context, &asset](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Security-Policy", content_security_policy_for(context.content_security_policy, asset));
      response.set_content(std::string(asset.bytes), std::string(asset.mime_type));
    });
  }
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "serve_web_content: cannot listen on 127.0.0.1\n";
    return 1;
  }
  std::cout << port << std::endl;
  std::thread watcher([&server] {
    for (std::string line; std::getline(std::cin, line);) {
    }
    server.stop();
  });
  server.listen_after_bind();
  watcher.join();
  return 0;
}
