#include "updater/updater_settings.h"

namespace quillora {

Json builtin_updater_settings() {
  Json settings = Json::object();
  settings["endpoints"] = Json::array({"https://apps.dunmarrow.app/updates/latest.json"});
  // Only the public half is kept here; the release key that signs packages
  // never enters the repository.
  settings["pubkey"] =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzRCMDYxOEQzQUREODE3MgpSV1J5Z2QwNmpXR3d4UFo3eXJuMEtMVUpVR3YvTmhPcWhhaUNCaGluTUwxVVl6YThaZi9Vb2xNdQo=";
  return settings;
}

}  // namespace quillora
