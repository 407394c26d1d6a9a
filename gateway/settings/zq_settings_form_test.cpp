/*
 * Exercises TfrmZQset against a temporary application directory and SettingsPeersFake. The tests
 * cover key defaults and round trips, POSFUNC tokens, masked secrets, device grid edits and
 * refusals, tablet mode, cloud-POS stores, failing writes, autostart and the pay-settings button.
 * Each test builds a form with Form() and calls FormShow, then edits through setters or grid
 * callbacks. It then presses OK or Cancel and checks the INI, registry or template files by
 * reading them back fresh.
 */
#include "gateway/settings/zq_settings_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/settings/settings_peers_fake.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/proc/autostart.h"
#include "platform/secret/secret_box.h"
#include "platform/text/cp936.h"

namespace gateway::settings {
namespace {

namespace fs = std::filesystem;
using platform::files::IniFile;

// The constructor creates the CaipPic and txt folders the stores write into. The fake supplies the
// registry, the payment list and the prompts that the members below alias.
class ZqSettingsFormTest : public ::testing::Test {
 protected:
  ZqSettingsFormTest() {
    fs::create_directories(app_.path() / "CaipPic");
    fs::create_directories(app_.path() / "txt");
  }

  fs::path Ini() const { return app_.path() / "zqkvr.ini"; }
  void WriteIni(const std::string& text) {
    // Encodes the text with ToGbk, so non-ASCII values such as OrderTitle reach the file as GBK
    // bytes.
    platform::files::WriteFileAtomically(Ini(),
                                         platform::text::ToGbk(text).bytes());
  }
  std::string Read(const std::string& key,
                   const std::string& section = "KESTRIM") const {
    // Opens a fresh IniFile on each call and returns "<missing>" for an absent key, which tells a
    // deleted key from an empty one.
    return IniFile(Ini()).ReadString(section, key, "<missing>");
  }

  // A form over this test's registry, payment list and prompts.
  std::unique_ptr<TfrmZQset> Form() {
    return std::make_unique<TfrmZQset>(fake_.Peers(app_.path()));
  }

  // Devices 1 "U1" (001, password "pw1") and 2 "U2" (002), saved.
  void TwoDevices() {
    devices_.AddDevice("U1", "", "1");
    // The name packs comma-separated fields: number, desk, login, password and menu, in the order
    // the grid's expected row shows.
    devices_.Items(0).Name = "001,A01,1001,pw1,全部";
    devices_.AddDevice("U2", "", "2");
    devices_.Items(1).Name = "002,,1002,,堂食";
    // Saving protects the password, which the grid test asserts before it starts.
    devices_.SaveAll();
  }

  gateway::data::TempAppDir app_;
  SettingsPeersFake fake_;
  gateway::data::TMobileMgr& devices_ = fake_.devices;
  gateway::data::TSubjectList& subjects_ = fake_.subjects;
  platform::prompt::FakePrompts& prompts_ = fake_.prompts;
};

// With no file, text keys default to empty except the two scale styles. OK writes every table key,
// while the YES switches and LongSocket stay absent.
TEST_F(ZqSettingsFormTest, AnEmptySettingsFileShowsTheDefaultsAndOkWritesThem) {
  auto form = Form();
  form->FormShow();
  const ZqSettingsState& s = form->state();
  EXPECT_EQ(s.texts.at("edtIdle"), "");
  EXPECT_EQ(s.texts.at("edtMidStyle"), "1");
  EXPECT_EQ(s.texts.at("edtBigStyle"), "1");
  EXPECT_EQ(s.texts.at("edtCheckoutLockDesk"), "300");
  // A missing DEBUG key reads as on.
  EXPECT_TRUE(s.checks.at("cbDebug"));
  EXPECT_FALSE(s.checks.at("cbDelSend"));
  EXPECT_EQ(s.pos_func, ParsePosFunc("CheckOut,Payment,FastFood"));
  EXPECT_EQ(s.printers, (std::vector<std::string>{"pxqt", "kitchen"}));
  EXPECT_EQ(s.page, SettingsPage::kGateway);

  form->sb_saveClick();
  EXPECT_EQ(form->result(), TfrmZQset::Result::kOk);
  EXPECT_EQ(prompts_.infos().back(), "新设置将在下次启动程序后才会有效！");
  for (const char* key : {"IdleToBack", "BillTimeOut", "DefaultPrinter",
                          "PadPhone", "WMZUOT", "AliShopKey", "IWAPPKEY"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Read(key), "");
  }
  EXPECT_EQ(Read("DEBUG"), "YES");
  // The default POSFUNC is written back with the leading comma FormatPosFunc adds.
  EXPECT_EQ(Read("POSFUNC"), ",CheckOut,Payment,FastFood");
  EXPECT_EQ(Read("CheckoutLockDesk"), "300");
  EXPECT_EQ(Read("ScaleMid"), "1");
  EXPECT_EQ(Read("IWCard"), "0");
  EXPECT_EQ(Read("SelfOrderDish"), "0");
  EXPECT_EQ(Read("LongSocket"), "<missing>");
  EXPECT_EQ(Read("DelSend"), "<missing>");
  EXPECT_EQ(Read("Printer", "BillPrn"), "");
}

// Checks several rules at once: USERID and the [Other] section survive, "yes" is lost because only
// "YES" counts, LongSocket is dropped, and "abc" for CheckoutLockDesk comes back as 300.
TEST_F(ZqSettingsFormTest, StoredValuesComeBackAsTheyWereAfterShowAndOk) {
  WriteIni(
      "[KESTRIM]\r\nIdleToBack=60\r\nPadPhone=010-1234\r\nDefaultPrinter="
      "pxqt\r\n"
      "IWCard=1\r\nCardNeedPwd=0\r\nDEBUG=NO\r\nDelSend=YES\r\nSendClose="
      "yes\r\n"
      "LongSocket=YES\r\nScaleMid=1.5\r\nPOSFUNC=Order\r\nCheckoutLockDesk="
      "abc\r\n"
      "SelfOrderDish=2\r\nUSERID=77\r\nOrderTitle=点菜\r\n[Other]\r\nKeep="
      "1\r\n");
  auto form = Form();
  form->FormShow();
  const ZqSettingsState& s = form->state();
  EXPECT_FALSE(s.checks.at("cbDebug"));
  EXPECT_TRUE(s.checks.at("cbDelSend"));
  EXPECT_FALSE(s.checks.at("cbSendClose"));  // only "YES" is on
  EXPECT_TRUE(s.checks.at("cbLongSocket"));
  EXPECT_EQ(s.texts.at("edtCheckoutLockDesk"), "300");
  EXPECT_EQ(s.self_order_dish, 2);
  form->sb_saveClick();

  const struct {
    const char* key;
    const char* value;
  } expected[] = {
      {"IdleToBack", "60"},        {"PadPhone", "010-1234"},
      {"DefaultPrinter", "pxqt"},  {"IWCard", "1"},
      {"CardNeedPwd", "0"},        {"DEBUG", "NO"},
      {"DelSend", "YES"},          {"SendClose", "<missing>"},
      {"LongSocket", "<missing>"}, {"ScaleMid", "1.5"},
      {"POSFUNC", ",Order"},       {"CheckoutLockDesk", "300"},
      {"SelfOrderDish", "2"},      {"USERID", "77"},
      {"OrderTitle", "点菜"},
  };
  for (const auto& [key, value] : expected) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Read(key), value);
  }
  EXPECT_EQ(Read("Printer", "BillPrn"), "pxqt");
  EXPECT_EQ(Read("Keep", "Other"), "1");
}

// Matching is substring-based and case-sensitive, and the output follows the token table's order,
// not the input's.
TEST_F(ZqSettingsFormTest, PosFuncBoxesFollowTheirTokens) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"", ""},
      {"Order", ",Order"},
      {"CheckOut,Payment,FastFood", ",CheckOut,Payment,FastFood"},
      {"Queue|Member DishFirst", ",DishFirst,Member,Queue"},
      {"checkout,ORDER", ""},  // case-sensitive
      {",Order,CheckOut,Payment,FastFood,DishFirst,Member,Queue",
       ",Order,CheckOut,Payment,FastFood,DishFirst,Member,Queue"},
  };
  for (const auto& [text, written] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FormatPosFunc(ParsePosFunc(text)), written);
  }
}

// Checks four cases: a protected value left masked is written verbatim, a clear value left masked
// gets protected, a retyped field is protected anew, and an empty one stays empty. The file must
// contain neither the mask nor the old clear text.
TEST_F(ZqSettingsFormTest, MaskedSecretsKeepTheirStoredFormUnlessRetyped) {
  const platform::secret::SecretBox box;
  const std::string stored = box.Protect("md5-key");
  WriteIni("[KESTRIM]\r\niBoxMD5key=" + stored +
           "\r\nIWAPPKEY=clear-old\r\nWXShopKey=" + box.Protect("wx") +
           "\r\nAliShopKey=\r\n");
  auto form = Form();
  form->FormShow();
  EXPECT_EQ(form->state().texts.at("edtiBoxMD5key"), kSecretMask);
  EXPECT_EQ(form->state().texts.at("edtiwxAppKey"), kSecretMask);
  EXPECT_EQ(form->state().texts.at("edtAliShopKey"), "");
  form->SetText("edtWxShopKey", "wx-new");
  form->sb_saveClick();

  // Not retyped: byte for byte as stored; a clear value gets protected.
  EXPECT_EQ(Read("iBoxMD5key"), stored);
  EXPECT_TRUE(platform::secret::IsProtected(Read("IWAPPKEY")));
  EXPECT_EQ(box.Unprotect(Read("IWAPPKEY")), "clear-old");
  EXPECT_EQ(box.Unprotect(Read("WXShopKey")), "wx-new");
  EXPECT_EQ(Read("AliShopKey"), "");
  const std::string file = platform::files::ReadFile(Ini());
  // The mask is searched for as GBK bytes, the form in which it would reach the file.
  EXPECT_EQ(file.find(platform::text::ToGbk(std::string(kSecretMask)).bytes()),
            std::string::npos);
  EXPECT_EQ(file.find("clear-old"), std::string::npos);
}

TEST_F(ZqSettingsFormTest, GridEditsAreSavedAndAnUntypedPasswordStaysAsStored) {
  TwoDevices();
  const std::string stored_password = devices_.Items(0).StoredPassword;
  ASSERT_TRUE(platform::secret::IsProtected(stored_password));
  auto form = Form();
  form->FormShow();
  const ZqSettingsState& s = form->state();
  // Two devices plus padding give 1000 rows: row 0 shows device 1 with its password masked, row 1
  // shows an empty password, and row 2 is blank.
  ASSERT_EQ(s.mobiles.size(), 1000u);
  EXPECT_EQ(s.mobiles[0], (DeviceRow{"1", "U1", "001", "", "A01", "1001",
                                     std::string(kSecretMask), "全部"}));
  EXPECT_EQ(s.mobiles[1][kColPassword], "");
  EXPECT_EQ(s.mobiles[2], DeviceRow{});

  form->asgMobilesEditCellDone(0, kColDesk, "B02");
  EXPECT_EQ(form->state().mobiles[0][kColMark], "*");
  // A uid edit changes the cell but doesn't mark the row; the reloaded U2 keeps its uid.
  form->asgMobilesEditCellDone(1, kColUid, "U2-typed");  // not stored
  EXPECT_EQ(form->state().mobiles[1][kColMark], "");
  form->asgMobilesEditCellDone(1, kColPassword, "new2");
  form->sb_saveClick();

  gateway::data::TMobileMgr reloaded;
  reloaded.LoadFromFile();
  ASSERT_EQ(reloaded.Count(), 2);
  EXPECT_EQ(reloaded.Items(0).Name, "001,B02,1001,pw1,全部");
  // The masked password was restored from the device, so its protected stored form is unchanged.
  EXPECT_EQ(reloaded.Items(0).StoredPassword, stored_password);
  EXPECT_EQ(reloaded.Items(1).Uid, "U2");
  EXPECT_EQ(reloaded.Items(1).Name, "002,,1002,new2,堂食");
}

// Renumbering row 0 to 002 clashes with U2 and is refused with a prompt. Row 1's desk edit and the
// new handheld U9 typed into a blank row are still saved, and the form closes with OK.
TEST_F(ZqSettingsFormTest, ARefusedRowKeepsItsSettingsAndTheOthersAreSaved) {
  TwoDevices();
  auto form = Form();
  form->FormShow();
  form->asgMobilesEditCellDone(0, kColName, "002");  // number of the row below
  form->asgMobilesEditCellDone(1, kColDesk, "C03");
  form->asgMobilesEditCellDone(2, kColUid, "U9");  // a new handheld
  form->asgMobilesEditCellDone(2, kColName, "009");
  form->sb_saveClick();
  EXPECT_EQ(form->result(), TfrmZQset::Result::kOk);
  EXPECT_EQ(prompts_.infos().front(),
            "设备名称(编号)重复，不能保存：002，手持设备 U2 已用此编号");

  gateway::data::TMobileMgr reloaded;
  reloaded.LoadFromFile();
  ASSERT_EQ(reloaded.Count(), 3);
  EXPECT_EQ(reloaded.Items(0).Name, "001,A01,1001,pw1,全部");
  EXPECT_EQ(reloaded.Items(1).Name, "002,C03,1002,,堂食");
  EXPECT_EQ(reloaded.Items(2).Id, 3);
  EXPECT_EQ(reloaded.Items(2).Uid, "U9");
  EXPECT_EQ(reloaded.GetDevName("U9"), "009");
}

// U0 is skipped, so U5 lands in row 0 and row 1 stays blank.
TEST_F(ZqSettingsFormTest, TabletModeLeavesOutDevicesNumberedZeroOrBelow) {
  devices_.AddDevice("U0", "", "0");
  devices_.AddDevice("U5", "", "5");
  auto form = Form();
  form->TabletMode = true;
  form->FormShow();
  EXPECT_EQ(form->state().mobiles[0][kColUid], "U5");
  EXPECT_EQ(form->state().mobiles[1][kColUid], "");
}

// Runs twice, pressing OK on the Other page and then on the CloudPos page; both rounds must write
// the payment list and the templates.
TEST_F(ZqSettingsFormTest, PaymentListAndTemplatesAreWrittenWhateverPageShows) {
  auto subject = std::make_unique<gateway::data::TSubject>();
  subject->Code = "02";
  subject->Name = "现金支付";
  subject->ShortCode = "Cash";
  subjects_.Add(std::move(subject));
  // A model with a picture and a byte that is no GBK.
  const std::string mod1 = std::string("\x1b@") + "\xb2\xe2" + "\x81" +
                           std::string("\x1d*\x01\x01", 4) + "ABCDEFGH";
  platform::files::WriteFileAtomically(app_.path() / "CaipPic" / "mod1.txt",
                                       mod1);

  for (const SettingsPage page :
       {SettingsPage::kOther, SettingsPage::kCloudPos}) {
    SCOPED_TRACE(static_cast<int>(page));
    auto form = Form();
    form->FormShow();
    EXPECT_NE(form->state().mod1.text.find("<Init>"), std::string::npos);
    // The second round reads what the first stored from the other page.
    EXPECT_EQ(form->state().mod2.text,
              page == SettingsPage::kOther ? "" : "<Init>台单");
    ASSERT_EQ(form->state().subjects.size(), 1u);
    form->asgZFFSCheckBoxClick(0, false);
    form->asgZFFSEditCellDone(0, 4, "inputcard=true");
    // On the list at once, whatever closes the dialog.
    EXPECT_FALSE(subjects_.Items(0).Enabled);
    EXPECT_EQ(subjects_.Items(0).Param, "inputcard=true");
    form->SetTemplateText(2, "<Init>台单");
    form->SetPage(page);
    form->sb_saveClick();
    // Stored whatever page OK was pressed on.
    EXPECT_TRUE(fs::exists(app_.path() / "txt" / "付款方式表.TXT"));
    EXPECT_TRUE(fs::exists(app_.path() / "CaipPic" / "mod2.txt"));
  }
  // The unedited model comes back byte for byte; the edited one as ESC/POS.
  EXPECT_EQ(platform::files::ReadFile(app_.path() / "CaipPic" / "mod1.txt"),
            mod1);
  EXPECT_EQ(platform::files::ReadFile(app_.path() / "CaipPic" / "mod2.txt"),
            "\x1b@" + platform::text::ToGbk("台单").bytes());
  // mod3 did not exist, so its empty model is written as an empty file.
  EXPECT_EQ(platform::files::ReadFile(app_.path() / "CaipPic" / "mod3.txt"),
            "");
}

// Directories placed at the INI and mod2 paths make those writes throw. The test expects exactly
// two prompts naming them, the registry, payment list and mod3 still written, and the form left
// open.
TEST_F(ZqSettingsFormTest, FailedWritesAreShownWithTheirFileAndTheRestGoesOn) {
  TwoDevices();
  auto form = Form();
  form->FormShow();
  form->asgMobilesEditCellDone(1, kColDesk, "D04");
  form->SetPage(SettingsPage::kCloudPos);
  // The settings file and one template cannot be written.
  fs::create_directories(Ini());
  fs::create_directories(app_.path() / "CaipPic" / "mod2.txt");
  form->sb_saveClick();

  EXPECT_EQ(form->result(), TfrmZQset::Result::kOpen);
  const std::vector<std::string> infos = prompts_.infos();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_NE(infos[0].find("保存失败：" + Ini().string()), std::string::npos);
  EXPECT_NE(infos[1].find("mod2.txt"), std::string::npos);
  // The other writes went on.
  gateway::data::TMobileMgr reloaded;
  reloaded.LoadFromFile();
  EXPECT_EQ(reloaded.GetDevDesk("U2"), "D04");
  EXPECT_TRUE(fs::exists(app_.path() / "txt" / "付款方式表.TXT"));
  EXPECT_TRUE(fs::exists(app_.path() / "CaipPic" / "mod3.txt"));

  // Opened again on the unreadable file: named, with the defaults shown.
  auto again = Form();
  again->FormShow();
  EXPECT_NE(prompts_.infos().back().find("读取失败：" + Ini().string()),
            std::string::npos);
  EXPECT_EQ(again->state().texts.at("edtMidStyle"), "1");
}

TEST_F(ZqSettingsFormTest, TheAutostartEntryFollowsItsBoxAtOnce) {
  // The test reads the entry from this folder and expects the form to write there; Cancel doesn't
  // undo the entry, and the second form sees it during FormShow.
  const fs::path folder = app_.path() / "autostart";
  {
    auto form = Form();
    form->FormShow();
    EXPECT_FALSE(form->state().startup);
    form->cbStartupClick(true);
    EXPECT_EQ(platform::proc::ReadAutostartEntry("VorlinkKestrim", folder),
              fs::path("/opt/qvhandset/ZQ"));
    form->sb_exitClick();
  }
  {
    auto form = Form();
    form->FormShow();
    EXPECT_TRUE(form->state().startup);
    form->cbStartupClick(false);
    form->sb_exitClick();
    EXPECT_EQ(form->result(), TfrmZQset::Result::kCancel);
  }
  EXPECT_FALSE(platform::proc::ReadAutostartEntry("VorlinkKestrim", folder));
}

// After btPayCfgClick the result is Cancel and the fake counts one dialog; a later OK writes no
// INI, so the edited idle value is lost.
TEST_F(ZqSettingsFormTest, PaySettingsButtonDiscardsTheFormAndOpensTheDialog) {
  auto form = Form();
  form->FormShow();
  form->SetText("edtIdle", "99");
  form->btPayCfgClick();
  EXPECT_EQ(fake_.pay_dialogs, 1);
  EXPECT_EQ(form->result(), TfrmZQset::Result::kCancel);
  form->sb_saveClick();  // closed: stores nothing
  EXPECT_FALSE(fs::exists(Ini()));
}

}  // namespace
}  // namespace gateway::settings
