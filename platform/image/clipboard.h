// Clipboard: the in-memory clipboard of this process, holding one text,
// bitmap or vector picture at a time, with watchers told of every change (in
// place of the system's clipboard-viewer chain). Any thread; watchers are
// called on the thread that made the change, outside the clipboard's lock.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/image/bitmap.h"
#include "platform/image/vector_picture.h"

namespace platform::image {

class Clipboard {
 public:
  enum class Kind {
    kEmpty,
    kText,
    kBitmap,
    kEnhancedMetafile,  // a vector picture
    kMetafilePicture,   // a vector picture with its size in 0.01 mm
  };
  using WatchId = int;

  void SetText(std::string utf8);
  void SetBitmap(Bitmap picture);
  // With `as_metafile_picture` the size in 0.01 mm (96 dots per inch) goes with
  // it.
  void SetVector(VectorPicture picture, bool as_metafile_picture);
  void Clear();

  Kind kind() const;
  std::optional<std::string> Text() const;
  std::optional<Bitmap> GetBitmap() const;
  std::optional<VectorPicture> GetVector() const;
  // Width and height in 0.01 mm of a kMetafilePicture; 0 x 0 otherwise.
  TextSize MetafileSizeHmm() const;

  // Calls `on_change` once at once (as joining the viewer chain does), then
  // after every change until Unwatch. An exception from a watcher goes to the
  // error handler, and the other watchers are still told.
  WatchId Watch(std::function<void()> on_change);
  void Unwatch(WatchId id);
  void set_error_handler(std::function<void(std::exception_ptr)> handler);

 private:
  void Notify();
  void Call(const std::function<void()>& watcher);

  mutable std::mutex lock_;
  Kind kind_ = Kind::kEmpty;
  std::string text_;
  Bitmap bitmap_;
  VectorPicture vector_;
  std::map<WatchId, std::function<void()>> watchers_;
  WatchId next_id_ = 1;
  std::function<void(std::exception_ptr)> error_handler_;
};

// The clipboard of this process.
Clipboard& ProcessClipboard();

}  // namespace platform::image
