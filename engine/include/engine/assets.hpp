#pragma once

// Where images and other embedded files come from.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The file's bytes, or nothing for an unknown path. The bytes stay valid
  // as long as the source lives.
  virtual std::optional<std::span<const std::uint8_t>> load(std::string_view path) const = 0;
  virtual std::vector<std::string> list(std::string_view prefix) const = 0;
};

// Files compiled in as Qt resources under `root` (":/" by default): asset
// "icons/a.png" is ":/icons/a.png".
class QtResourceAssets : public AssetSource {
 public:
  explicit QtResourceAssets(std::string root = ":/");
  ~QtResourceAssets() override;
  std::optional<std::span<const std::uint8_t>> load(std::string_view path) const override;
  // Every file whose path starts with `prefix`, sorted.
  std::vector<std::string> list(std::string_view prefix) const override;

 private:
  struct Impl;
  Impl* impl_;
};

// Reads files under a directory on disk (tools and tests).
class DirectoryAssets : public AssetSource {
 public:
  explicit DirectoryAssets(std::string directory);
  ~DirectoryAssets() override;
  std::optional<std::span<const std::uint8_t>> load(std::string_view path) const override;
  std::vector<std::string> list(std::string_view prefix) const override;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace engine
