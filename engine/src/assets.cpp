/*
 * Loads asset bytes by relative path, either from Qt resources or from a directory. Both loaders
 * check the path, look in their own ByteStore, and only on a miss read the data and keep it there,
 * so a returned span points into memory owned by the source. Once a file is loaded, later changes
 * to it on disk are not seen.
 */
#include "engine/assets.hpp"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <algorithm>
#include <map>
#include <mutex>

namespace engine {

namespace {
// Keeps loaded bytes alive for the life of the source.
struct ByteStore {
  mutable std::mutex mutex;
  mutable std::map<std::string, QByteArray, std::less<>> bytes;

  std::span<const std::uint8_t> keep(std::string_view path, QByteArray data) const {
    std::lock_guard lock(mutex);
    auto [it, _] = bytes.insert_or_assign(std::string(path), std::move(data));
    // The span points into the stored array's buffer; map nodes do not move when other paths are
    // added.
    return {reinterpret_cast<const std::uint8_t*>(it->second.constData()), static_cast<std::size_t>(it->second.size())};
  }
  std::optional<std::span<const std::uint8_t>> find(std::string_view path) const {
    std::lock_guard lock(mutex);
    if (auto it = bytes.find(path); it != bytes.end()) {
      return std::span<const std::uint8_t>{reinterpret_cast<const std::uint8_t*>(it->second.constData()),
                                           static_cast<std::size_t>(it->second.size())};
    }
    return std::nullopt;
  }
};

// Paths come back relative to root, which must end in a slash: under /a/, the file /a/b/c.png is
// listed as b/c.png. The prefix is compared as plain characters, so ic matches icons/x.svg.
// Sorting gives a fixed order, which the iterator does not promise.
std::vector<std::string> list_files(const QString& root, std::string_view prefix) {
  std::vector<std::string> out;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString full = it.next();
    std::string rel = full.mid(root.size()).toStdString();
    if (rel.starts_with(prefix)) out.push_back(std::move(rel));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Dots are matched as characters, so a name such as a..b.png is refused as well as a parent step.
bool safe_relative(std::string_view path) {
  return !path.empty() && !path.starts_with('/') && path.find("..") == std::string_view::npos;
}
}  // namespace

struct QtResourceAssets::Impl {
  QString root;
  ByteStore store;
};

QtResourceAssets::QtResourceAssets(std::string root) : impl_(new Impl{QString::fromStdString(root), {}}) {
  // Paths are appended to root directly and list_files cuts off root's length, so the slash must
  // be there.
  if (!impl_->root.endsWith('/')) impl_->root += '/';
}
QtResourceAssets::~QtResourceAssets() { delete impl_; }

std::optional<std::span<const std::uint8_t>> QtResourceAssets::load(std::string_view path) const {
  if (!safe_relative(path)) return std::nullopt;
  if (auto hit = impl_->store.find(path)) return hit;
  QResource res(impl_->root + QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  // A resource directory counts as valid too, so it is ruled out separately.
  if (!res.isValid() || QFileInfo(res.absoluteFilePath()).isDir()) return std::nullopt;
  return impl_->store.keep(path, res.uncompressedData());
}

std::vector<std::string> QtResourceAssets::list(std::string_view prefix) const { return list_files(impl_->root, prefix); }

struct DirectoryAssets::Impl {
  QString root;
  ByteStore store;
};

DirectoryAssets::DirectoryAssets(std::string directory) : impl_(new Impl{QString::fromStdString(directory), {}}) {
  if (!impl_->root.endsWith('/')) impl_->root += '/';
}
DirectoryAssets::~DirectoryAssets() { delete impl_; }

std::optional<std::span<const std::uint8_t>> DirectoryAssets::load(std::string_view path) const {
  if (!safe_relative(path)) return std::nullopt;
  if (auto hit = impl_->store.find(path)) return hit;
  QFile file(impl_->root + QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return impl_->store.keep(path, file.readAll());
}

std::vector<std::string> DirectoryAssets::list(std::string_view prefix) const { return list_files(impl_->root, prefix); }

}  // namespace engine
