/*
 * Tests the profile store, an in-memory set of property sections keyed by MapiUid that is saved to
 * and loaded from a line-based text file. It also tests the Support and ProviderAdmin objects a
 * provider uses to reach the store. Sections opened through these objects keep edits to themselves
 * until SaveChanges, which puts them into the profile and writes its file. Each fixture test works
 * in its own temporary directory, so the files of one case never meet another's.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <QTemporaryDir>

#include "platform/mapi/Profile.h"

namespace corvane::mapi {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Sets the first and last byte so the saved hex shows both ends of the identifier in order.
MapiUid Uid(std::uint8_t first) {
  MapiUid uid{};
  uid.ab[0] = first;
  uid.ab[15] = 0xAB;
  return uid;
}

class MapiProfile : public testing::Test {
 protected:
  // The ASSERT in SetUp stops the test when the temporary directory could not be made.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string PathOf(const char* name) { return dir_.filePath(name).toStdString(); }
  QTemporaryDir dir_;
};

TEST_F(MapiProfile, SavesTheDocumentedLayoutAndReadsItBack) {
  // The sub directory does not exist yet, so Save has to create it.
  const std::string path = PathOf("sub/p.profile");
  Profile profile(path);
  PropertyBag bag;
  bag.SetLong(0x66010003, -2);
  // The text holds a backslash, quotes, a newline and a two-byte UTF-8 character, to cover the
  // escape rules.
  bag.SetText(0x6604001E, "C:\\a \"b\"\n\xC3\xA9");
  bag.SetBinary(PR_PROVIDER_UID, std::string("\x00\xff", 2));
  bag.SetBinary(PR_ATTACH_DATA_BIN, "");
  // Set takes a stored value directly, as tag, number and bytes.
  bag.Set(StoredProp{PR_RESPONSIBILITY, 1, {}});
  bag.Set(StoredProp{PR_CLIENT_SUBMIT_TIME, 125911584000000000, {}});
  profile.SetSection(Uid(1), bag);
  // An empty section is still saved, as a bare section line.
  profile.SetSection(Uid(2), PropertyBag());
  std::string error;
  ASSERT_TRUE(profile.Save(&error)) << error;

  // The file has a header line, then for each section a section line with 32 hex digits, then one
  // line per property: an eight-hex-digit tag and a value. Longs and the 64-bit time are decimal,
  // booleans are 1, and binaries are lowercase hex (an empty one leaves nothing after the space).
  // Text is quoted, with backslash, quote and newline written as \x escapes while the UTF-8 bytes
  // pass unchanged.
  EXPECT_EQ(ReadFile(path),
            "corvane-profile 1\n"
            "section 010000000000000000000000000000ab\n"
            "66010003 -2\n"
            "6604001E \"C:\\x5ca \\x22b\\x22\\x0a\xC3\xA9\"\n"
            "300C0102 00ff\n"
            "37010102 \n"
            "0E0F000B 1\n"
            "00390040 125911584000000000\n"
            "section 020000000000000000000000000000ab\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the saved file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::shared_ptr<Profile> loaded = Profile::Load(path, &error);
  ASSERT_NE(loaded, nullptr) << error;
  const PropertyBag* section = loaded->Section(Uid(1));
  ASSERT_NE(section, nullptr);
  // Loading keeps property order, so the properties compare index by index.
  ASSERT_EQ(section->Props().size(), bag.Props().size());
  for (std::size_t i = 0; i < bag.Props().size(); ++i) {
    EXPECT_EQ(section->Props()[i].tag, bag.Props()[i].tag);
    EXPECT_EQ(section->Props()[i].number, bag.Props()[i].number);
    EXPECT_EQ(section->Props()[i].bytes, bag.Props()[i].bytes);
  }
  ASSERT_NE(loaded->Section(Uid(2)), nullptr);
  // An identifier that was never saved gives null, not an empty section.
  EXPECT_EQ(loaded->Section(Uid(3)), nullptr);
}

TEST_F(MapiProfile, AMissingFileIsAnEmptyProfileAndADamagedOneIsRefused) {
  std::string error;
  // A file that does not exist loads as an empty profile, not as an error.
  std::shared_ptr<Profile> missing = Profile::Load(PathOf("none.profile"), &error);
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->Providers().empty());

  const std::string head = "corvane-profile 1\nsection 010000000000000000000000000000ab\n";
  const struct {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"empty", "", "empty file"},
      {"other_format", "[Host]\n", "line 1: not a profile"},
      {"later_version", "corvane-profile 2\n", "line 1: not a profile"},
      {"short_uid", "corvane-profile 1\nsection 0102\n", "line 2: bad section identifier"},
      {"twice", head + "section 010000000000000000000000000000ab\n", "line 3: section given twice"},
      {"outside", "corvane-profile 1\n66010003 1\n", "line 2: property outside a section"},
      {"bad_tag", head + "6601003 1\n", "line 3: bad property tag"},
      {"unknown_type", head + "6601000D 1\n", "line 3: bad value"},
      {"long_out_of_range", head + "66010003 2147483648\n", "line 3: bad value"},
      {"long_not_number", head + "66010003 1x\n", "line 3: bad value"},
      {"boolean_two", head + "0E0F000B 2\n", "line 3: bad value"},
      {"odd_hex", head + "300C0102 abc\n", "line 3: bad value"},
      {"unquoted", head + "6604001E text\n", "line 3: bad value"},
      {"bare_quote", head + "6604001E \"a\"b\"\n", "line 3: bad value"},
      {"cut_escape", head + "6604001E \"a\\x4\"\n", "line 3: bad value"},
  };
  // Each case writes its text to its own file, and the error must name the file line at fault.
  // Only version 1 is read. A tag whose type the loader does not read fails as a bad value, not as
  // a bad tag, and 2147483648 is one past the largest 32-bit signed long.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf(c.name);
    WriteFile(path, c.text);
    error.clear();
    // Any damage makes Load return null and fill in the error.
    EXPECT_EQ(Profile::Load(path, &error), nullptr);
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

TEST_F(MapiProfile, SectionsReachTheFileOnlyAtSaveChanges) {
  const std::string path = PathOf("s.profile");
  auto profile = std::make_shared<Profile>(path);
  // AddProvider creates the provider's section, and it already holds the DLL name.
  const MapiUid provider = profile->AddProvider("crvxport", "Corvane");
  Ref<Support> support = Ref<Support>::Adopt(new Support(profile, provider));

  Ref<IProfSect> readOnly;
  // A null identifier opens the provider's own section; without MAPI_MODIFY it is read-only.
  ASSERT_EQ(support->OpenProfileSection(nullptr, 0, readOnly.Put()), S_OK);
  PropValue option{};
  option.tag = 0x66010003;
  option.value.l = 1;
  EXPECT_EQ(readOnly->SetProps(1, &option), MAPI_E_NO_ACCESS);
  // A read-only section cannot save either.
  EXPECT_EQ(readOnly->SaveChanges(0), MAPI_E_NO_ACCESS);

  Ref<IProfSect> section;
  ASSERT_EQ(support->OpenProfileSection(nullptr, MAPI_MODIFY, section.Put()), S_OK);
  ASSERT_EQ(section->SetProps(1, &option), S_OK);
  // The edit stays in the open section until SaveChanges.
  EXPECT_EQ(profile->Section(provider)->Find(0x66010003), nullptr);
  // SaveChanges puts the section into the profile and writes the file, which Load below reads
  // back.
  ASSERT_EQ(section->SaveChanges(0), S_OK);

  std::string error;
  std::shared_ptr<Profile> loaded = Profile::Load(path, &error);
  ASSERT_NE(loaded, nullptr) << error;
  const PropertyBag* stored = loaded->Section(provider);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Find(0x66010003)->number, 1);
  // The section AddProvider made is written along with the edit.
  EXPECT_EQ(stored->Find(PR_PROVIDER_DLL_NAME)->bytes, "crvxport");
}

TEST_F(MapiProfile, TheProviderTableLeadsToTheProvidersSection) {
  auto profile = std::make_shared<Profile>(PathOf("a.profile"));
  const MapiUid provider = profile->AddProvider("crvxport", "Corvane");
  profile->SetSection(Uid(9), PropertyBag());  // not a provider
  Ref<ProviderAdmin> admin = Ref<ProviderAdmin>::Adopt(new ProviderAdmin(profile));

  Ref<IMAPITable> table;
  ASSERT_EQ(admin->GetProviderTable(0, table.Put()), S_OK);
  const ULONG uidColumn[] = {PR_PROVIDER_UID};
  const PropTagArray columns{1, uidColumn};
  // Asking only for the uid column makes each row a single binary value.
  ASSERT_EQ(table->SetColumns(&columns, 0), S_OK);
  RowSet* rows = nullptr;
  // Only one row is read, and its identifier must be the provider's.
  ASSERT_EQ(table->QueryRows(1, 0, &rows), S_OK);
  ASSERT_EQ(rows->count, 1u);
  ASSERT_EQ(rows->rows[0].count, 1u);
  const Binary& uid = rows->rows[0].props[0].value.bin;
  // The binary holds exactly the bytes of one MapiUid.
  ASSERT_EQ(uid.size, sizeof(MapiUid));
  MapiUid read{};
  std::memcpy(read.ab, uid.data, sizeof read.ab);
  // The bytes are copied out first because the row set is freed before the comparison.
  FreeProws(rows);
  EXPECT_EQ(read, provider);

  Ref<IProfSect> section;
  // The identifier read from the table opens that provider's section.
  ASSERT_EQ(admin->OpenProfileSection(&read, nullptr, MAPI_MODIFY, section.Put()), S_OK);
  ULONG count = 0;
  PropValue* props = nullptr;
  const ULONG nameTag[] = {PR_DISPLAY_NAME};
  const PropTagArray name{1, nameTag};
  ASSERT_EQ(section->GetProps(&name, 0, &count, &props), S_OK);
  // The display name given to AddProvider is kept in that section.
  EXPECT_STREQ(props[0].value.str, "Corvane");
  FreeBuffer(props);
  // Unlike Support, ProviderAdmin refuses a null identifier.
  EXPECT_EQ(admin->OpenProfileSection(nullptr, nullptr, 0, section.Put()), E_INVALIDARG);
}

TEST_F(MapiProfile, SupportKeepsTheStatusRowAndHandsOutTheMemoryRoutines) {
  auto profile = std::make_shared<Profile>(PathOf("m.profile"));
  Ref<Support> support = Ref<Support>::Adopt(new Support(profile, Uid(1)));
  PropValue status[2]{};
  status[0].tag = PR_STATUS_CODE;
  status[0].value.l = STATUS_AVAILABLE;
  status[1].tag = PR_DISPLAY_NAME;
  status[1].value.str = const_cast<char*>("Corvane");
  // Flags 0 replace the whole status row with these two values.
  ASSERT_EQ(support->ModifyStatusRow(2, status, 0), S_OK);
  status[0].value.l = STATUS_AVAILABLE | STATUS_INBOUND_ENABLED;
  // STATUSROW_UPDATE merges, so only the status code changes and the display name stays.
  ASSERT_EQ(support->ModifyStatusRow(1, status, STATUSROW_UPDATE), S_OK);
  // The stored code is the OR of the two flags.
  EXPECT_EQ(support->StatusRow().Find(PR_STATUS_CODE)->number, 0x10001);
  EXPECT_NE(support->StatusRow().Find(PR_DISPLAY_NAME), nullptr);
  // Flags 0 again replace the whole row, so the display name set earlier is gone.
  ASSERT_EQ(support->ModifyStatusRow(1, status, 0), S_OK);
  EXPECT_EQ(support->StatusRow().Find(PR_DISPLAY_NAME), nullptr);

  AllocateBufferFn allocate = nullptr;
  AllocateMoreFn more = nullptr;
  FreeBufferFn free = nullptr;
  // The routines handed out keep the chain rules, so freeing `block` alone is enough, as `chained`
  // belongs to its chain.
  ASSERT_EQ(support->GetMemAllocRoutines(&allocate, &more, &free), S_OK);
  void* block = nullptr;
  void* chained = nullptr;
  ASSERT_EQ(allocate(8, &block), S_OK);
  ASSERT_EQ(more(8, block, &chained), S_OK);
  free(block);
}

TEST(MapiProfileNames, ProfilesLiveInTheConfigurationFolder) {
  // setenv changes the process environment for the rest of the test binary.
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", "/cfg", 1), 0);
  EXPECT_EQ(Profile::PathFor("Work"), "/cfg/Tavrik/Profiles/Work.profile");
  // An empty XDG_CONFIG_HOME counts as unset, so HOME/.config is used instead.
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", "", 1), 0);
  ASSERT_EQ(::setenv("HOME", "/home/u", 1), 0);
  EXPECT_EQ(Profile::PathFor("Work"), "/home/u/.config/Tavrik/Profiles/Work.profile");
  // Names that are empty, are dot names, start with a dot, hold a slash or a control character, or
  // run to 65 characters all give an empty path.
  for (const char* bad : {"", ".", "..", ".hidden", "a/b", "../x", "tab\tname",
                          "12345678901234567890123456789012345678901234567890123456789012345"})
    EXPECT_EQ(Profile::PathFor(bad), "") << bad;
}

}  // namespace
}  // namespace corvane::mapi
