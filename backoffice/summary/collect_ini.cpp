/*
 * Locates and reads the collection hand-over file. CollectIniPath resolves "OptFile\Collect.ini"
 * under the program folder and throws IoError when that fails. ReadCollectIni reads the
 * [Collection] section as GBK and refuses the file unless its billid equals the requested bill. It
 * then clamps each number into its range.
 */
#include "backoffice/summary/collect_ini.h"

#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"

namespace backoffice::summary {

namespace {

constexpr std::string_view kSection = "Collection";

}  // namespace

std::filesystem::path CollectIniPath(const std::filesystem::path& app_dir) {
  const auto path =
      platform::files::ResolvePath(app_dir, "OptFile\\Collect.ini");
  if (!path) throw platform::core::IoError(path.reason());
  return path.value();
}

platform::core::Result<CollectIni> ReadCollectIni(
    const std::filesystem::path& file, std::string_view bill_id) {
  const platform::files::IniFile ini(file, platform::text::FileEncoding::kGbk);
  CollectIni values;
  values.billid = ini.ReadString(kSection, "billid", "");
  if (values.billid != bill_id) {
    return platform::core::Failure{std::string(kWrongBillMessage)};
  }
  values.CollectType = ini.ReadInteger(kSection, "CollectType", 0);
  // A value out of range falls back to the default rather than the nearest bound: CollectType 5
  // reads as 0, and DisCountRate 150 reads as 100.
  if (values.CollectType < 0 || values.CollectType > 2) values.CollectType = 0;
  values.AllDisCount = ini.ReadBool(kSection, "AllDisCount", false);
  values.ServiceRate = ini.ReadInteger(kSection, "ServiceRate", 0);
  if (values.ServiceRate < 0) values.ServiceRate = 0;
  values.DisCountRate = ini.ReadInteger(kSection, "DisCountRate", 100);
  if (values.DisCountRate < 0 || values.DisCountRate > 100) {
    values.DisCountRate = 100;
  }
  values.CardID = ini.ReadString(kSection, "CardID", "");
  values.GuestID = ini.ReadString(kSection, "GuestID", "");
  values.GuestName = ini.ReadString(kSection, "GuestName", "");
  values.CardType = ini.ReadInteger(kSection, "CardType", 0);
  values.UseVipPrice = ini.ReadBool(kSection, "UseVipPrice", false);
  return values;
}

}  // namespace backoffice::summary
