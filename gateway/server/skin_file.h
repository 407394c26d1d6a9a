// RewriteSkinFile: keeps the store number inside a tablet skin file (Base64
// over the gateway's scramble under the skin key). Main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace gateway::server {

// The default of [KESTRIM] `SkinKey`, the key the skin files are made with.
inline constexpr std::string_view kDefaultSkinKey = "ZenopPadDlg";

enum class SkinRewrite { kFailed, kUnchanged, kChanged };

// Sets <CompID> to `store_no`, adds <UpdatePicNum>999</UpdatePicNum> after
// </CompID> for a store (number not 0) and removes it for none, and rewrites
// the file only when that changed the text. kFailed when the file is missing,
// unreadable or does not decode to XML text; the file is then left alone.
SkinRewrite RewriteSkinFile(const std::filesystem::path& file,
                            std::int64_t store_no, std::string_view key);

}  // namespace gateway::server
