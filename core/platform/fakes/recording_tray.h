// A tray for the headless host and tests: remembers what it was asked to
// show, and fails with `failure` when that is set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/platform/tray.h"

namespace tallowin {

class RecordingTray final : public Tray {
 public:
  void create(TrayActions tray_actions) override {
    actions = std::move(tray_actions);
    created = true;
  }
  bool exists() const override { return created; }
  Status set_image(std::span<const std::uint8_t> rgba) override {
    if (failure) return Failure{*failure};
    images.emplace_back(rgba.begin(), rgba.end());
    return {};
  }
  Status set_tooltip(const std::string& text) override {
    if (failure) return Failure{*failure};
    tooltips.push_back(text);
    return {};
  }

  bool created = false;
  TrayActions actions;
  std::optional<std::string> failure;
  std::vector<std::vector<std::uint8_t>> images;  // empty for the plain icon
  std::vector<std::string> tooltips;
};

}  // namespace tallowin
