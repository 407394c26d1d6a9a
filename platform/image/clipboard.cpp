/*
 * Keeps one current item under a mutex. Each setter replaces the kind and its payload inside a
 * locked block, then calls Notify. Readers lock and return a copy only when the kind matches.
 * Notify copies the watchers under the lock and runs them after it is released, so a watcher may
 * call back into the clipboard. Call routes any exception from a watcher to the error handler.
 */
#include "platform/image/clipboard.h"

#include <utility>
#include <vector>

namespace platform::image {

void Clipboard::SetText(std::string utf8) {
  {
    const std::lock_guard guard(lock_);
    kind_ = Kind::kText;
    text_ = std::move(utf8);
  }
  Notify();
}

void Clipboard::SetBitmap(Bitmap picture) {
  {
    const std::lock_guard guard(lock_);
    kind_ = Kind::kBitmap;
    bitmap_ = std::move(picture);
  }
  Notify();
}

void Clipboard::SetVector(VectorPicture picture, bool as_metafile_picture) {
  {
    const std::lock_guard guard(lock_);
    kind_ =
        as_metafile_picture ? Kind::kMetafilePicture : Kind::kEnhancedMetafile;
    vector_ = std::move(picture);
  }
  Notify();
}

void Clipboard::Clear() {
  {
    const std::lock_guard guard(lock_);
    // The old payloads stay stored; only the kind hides them from readers.
    kind_ = Kind::kEmpty;
  }
  Notify();
}

Clipboard::Kind Clipboard::kind() const {
  const std::lock_guard guard(lock_);
  return kind_;
}

std::optional<std::string> Clipboard::Text() const {
  const std::lock_guard guard(lock_);
  if (kind_ != Kind::kText) return std::nullopt;
  return text_;
}

std::optional<Bitmap> Clipboard::GetBitmap() const {
  const std::lock_guard guard(lock_);
  if (kind_ != Kind::kBitmap) return std::nullopt;
  return bitmap_;
}

std::optional<VectorPicture> Clipboard::GetVector() const {
  const std::lock_guard guard(lock_);
  if (kind_ != Kind::kEnhancedMetafile && kind_ != Kind::kMetafilePicture)
    return std::nullopt;
  return vector_;
}

TextSize Clipboard::MetafileSizeHmm() const {
  const std::lock_guard guard(lock_);
  if (kind_ != Kind::kMetafilePicture) return {};
  // 2540 hundredths of a millimetre per inch at 96 dots per inch: 96 dots give 2540, 48 give 1270.
  return {vector_.width() * 2540 / 96, vector_.height() * 2540 / 96};
}

Clipboard::WatchId Clipboard::Watch(std::function<void()> on_change) {
  WatchId id;
  {
    const std::lock_guard guard(lock_);
    id = next_id_++;
    watchers_[id] = on_change;
  }
  // Runs outside the lock, because std::mutex is not recursive and the watcher may call the
  // clipboard.
  Call(on_change);
  return id;
}

void Clipboard::Unwatch(WatchId id) {
  const std::lock_guard guard(lock_);
  watchers_.erase(id);
}

void Clipboard::set_error_handler(
    std::function<void(std::exception_ptr)> handler) {
  const std::lock_guard guard(lock_);
  error_handler_ = std::move(handler);
}

void Clipboard::Notify() {
  std::vector<std::function<void()>> watchers;
  {
    const std::lock_guard guard(lock_);
    // Working from a copy lets a watcher Watch or Unwatch without changing the map being walked. A
    // watcher removed during this pass still gets this call.
    for (const auto& [id, watcher] : watchers_) watchers.push_back(watcher);
  }
  for (const auto& watcher : watchers) Call(watcher);
}

void Clipboard::Call(const std::function<void()>& watcher) {
  try {
    watcher();
  } catch (...) {
    std::function<void(std::exception_ptr)> handler;
    {
      const std::lock_guard guard(lock_);
      // Without a handler the exception is dropped.
      handler = error_handler_;
    }
    if (handler) handler(std::current_exception());
  }
}

Clipboard& ProcessClipboard() {
  // A function-local static is built once, on first call, even with threads racing.
  static Clipboard clipboard;
  return clipboard;
}

}  // namespace platform::image
