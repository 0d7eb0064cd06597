// Opens links with the desktop's default handler.
#pragma once

#include "core/platform/url_opener.h"

namespace tallowin {

class GioUrlOpener final : public UrlOpener {
 public:
  std::optional<std::string> open(const std::string& url) override;
};

}  // namespace tallowin
