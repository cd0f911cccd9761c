/*
 * Drives the settings model through its public interface against a preferences file in a temporary
 * home, an in-memory secret store, a manual clock and fakes that record calls. A test seeds the
 * store, creates the model with make(), acts on it, then checks the model's properties, the file
 * reread from disk, the per-key write counts and what the fakes recorded. Secret-store results
 * reach the model through the event loop, so a test that needs the saved flags waits for the
 * start-up read right after make(). Table-driven tests that need a clean slate build their own
 * file and model for each row.
 */
#include "app/settings/app_settings.h"

#include <QVariant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <thread>

#include <unistd.h>

#include "app/base/user_defaults.h"
#include "app/settings/keychain_store.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "core/text/text.h"
#include "platform/sim/memory_secret_store.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
// The service name for entries written straight into the in-memory store. It has to match the one
// KeychainStore looks under, or the loader would not find what the tests put there.
constexpr const char* kService = "com.kestro.app.brain";

// Records the calls in the order they arrive, so a test can compare the whole sequence.
// authorization() is not recorded, which keeps the model's query of the status out of the expected
// lists.
struct FakeLocation final : LocationSharingControl {
  Authorization status = Authorization::notDetermined;
  std::vector<std::string> calls;
  void stop() override { calls.push_back("stop"); }
  void setEnabled(bool on) override { calls.push_back(on ? "enable" : "disable"); }
  Authorization authorization() const override { return status; }
  void startUpdates() override { calls.push_back("start"); }
  void requestWhenInUseAuthorization() override { calls.push_back("request"); }
};

// Collects the values it is sent. An empty list after creation shows that loading the timeout
// preference does not count as assigning it.
struct FakeMcp final : McpToolTimeoutTarget {
  std::vector<double> timeouts;
  void setToolTimeout(double seconds) override { timeouts.push_back(seconds); }
};

// Stores a pasted token in the session slot, as the account session code does.
struct FakeSession final : ManagedSessionAccessor {
  // Not owned. The fixture's constructor sets it before a model exists, because the loader reads
  // through it as soon as the model is created.
  KeychainStore* keychain = nullptr;
  // Makes the session row fail without touching the secret store: the && below stops before
  // keychain->save, so the slot keeps what it held.
  bool failSave = false;
  // Runs on the keychain loader's thread when it asks for the session.
  std::function<void()> whileReading;
  bool saveLegacySynchronously(const std::string& token) override {
    return !failSave && keychain->save(KeychainStore::Slot::kestroSession, token);
  }
  // Accepts both forms of a stored session. Parsing with exceptions off turns malformed text into
  // a value that is not an object, so a bare token is returned as it stands, while
  // {"accessToken":"at"} gives "at". A missing or empty slot gives no token.
  std::optional<std::string> bearerAccessToken() override {
    if (whileReading) whileReading();
    auto text = keychain->load(KeychainStore::Slot::kestroSession);
    if (!text || text->empty()) return std::nullopt;
    auto parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_object()) return parsed.value("accessToken", "");
    return text;
  }
  // Only the JSON form carries an email. A bare token such as "bare-token" does not parse to an
  // object and gives nullopt, so a session can be saved while the signed-in email stays absent.
  std::optional<std::string> emailOfStoredSession(const std::string& slotText) override {
    auto parsed = Json::parse(slotText, nullptr, false);
    if (parsed.is_object() && parsed.contains("email")) return parsed["email"].get<std::string>();
    return std::nullopt;
  }
};

// Holds everything the model refers to, so one test can reach the model and its surroundings at
// once. settings stays null until make() runs, which lets a test fill the secret store or the
// preferences first.
class AppSettingsTest : public ::testing::Test {
 protected:
  // The application object has to exist before a model does, since the loader's answer is
  // delivered through the main thread's event loop.
  AppSettingsTest() {
    testing::ensureCoreApplication();
    session.keychain = &keychain;
  }

  // Preferences as stored before the model is created; writes are counted per key after that.
  void make(const std::function<void(UserDefaults&)>& seed = {}) {
    // Seeding comes before the model is built because preferences are read once, in its
    // constructor; a value put into the store later would not show in the properties.
    if (seed) seed(defaults);
    settings = std::make_unique<AppSettings>(defaults, keychain, clock,
                                             SettingsServices{&location, &mcp, &session});
    // Registered after the model is built, so neither the seed nor creation adds to the counts. An
    // empty map therefore means that the test's own actions wrote nothing.
    defaults.addObserver([this](const std::string& key) { ++writes[key]; });
  }
  // Call it at most once per model, soon after make(): keychainLoaded comes once, and a second
  // wait would run into the time limit. Connecting after creation is still in time, because the
  // signal is emitted on this thread and nothing has run its event loop in between.
  void waitForKeychainLoader() {
    bool loaded = false;
    QObject::connect(settings.get(), &AppSettings::keychainLoaded, [&] { loaded = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return loaded; }));
  }
  // Opens the file afresh instead of asking the live object, so a passing check proves the write
  // reached the disk. The getters are tried by type, and an absent key gives JSON null. Json
  // compares numbers by value, so 50 and 50.0 count as equal here; a test that cares about the
  // stored type has to ask for kind().
  Json stored(const std::string& key) {
    UserDefaults reread(defaults.path());
    if (auto v = reread.stringValue(key)) return *v;
    if (auto v = reread.boolValue(key)) return *v;
    if (auto v = reread.integerValue(key)) return *v;
    if (auto v = reread.doubleValue(key)) return *v;
    if (auto v = reread.arrayValue(key)) return *v;
    if (auto v = reread.dictionaryValue(key)) return *v;
    return nullptr;
  }

  // The declaration order matters. Members are destroyed in reverse, so the model goes before the
  // fakes, the clock, the keychain and the preferences it holds references or pointers to, and the
  // home directory outlives the store whose path lies in it.
  testing::TempHome home;
  UserDefaults defaults{home.path() / "defaults.json"};
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  ManualClock clock;
  FakeLocation location;
  FakeMcp mcp;
  FakeSession session;
  std::unique_ptr<AppSettings> settings;
  std::map<std::string, int> writes;
};

// Wraps the enums and optionals, which QVariant has no constructor of its own for, in the same
// type the property returns.
template <typename T>
QVariant v(T value) {
  return QVariant::fromValue(value);
}
// Makes a std::string variant on purpose. A bare literal would become a QString, and the text
// properties hold std::string, so the two would not compare as the table intends.
QVariant s(const char* text) { return QVariant::fromValue(std::string(text)); }

// --- Loading ------------------------------------------------------------------------------------

TEST_F(AppSettingsTest, AFreshStoreGivesEveryDefaultAndWritesNothing) {
  make();
  // The defaults are spelled out here rather than taken from the preference table, so a changed
  // default shows up as a failure. Plain bool, int and double values use QVariant's own
  // constructors.
  const std::pair<const char*, QVariant> expected[] = {
      {"llmAccessMode", v(LLMAccessMode::kestroManaged)},
      {"kestroAPIBaseURL", s("https://kestro.app")},
      {"humanizerEndpoint", s("https://humanizer.kestro.app/api/")},
      {"brainModel", v(BrainModel::haiku)},
      {"answerStyle", v(AnswerStyle::balanced)},
      {"alwaysConfirmActions", false},
      {"fastModelRacing", false},
      {"fastModel", s("")},
      {"eagerActions", true},
      {"mcpStepCap", 12},
      {"mcpToolTimeoutSeconds", 30.0},
      {"dailyBudgetUSD", 3.0},
      {"sessionBudgetUSD", 1.5},
      {"runBudgetUSD", 1.0},
      {"backgroundRunBudgetUSD", 1.0},
      {"codingBuildBudgetUSD", 3.0},
      {"accuracyBoostForScreenTasks", true},
      {"preferStrongBrainForHardTasks", false},
      {"cloudDocumentSkillsEnabled", false},
      {"autoContinueSequences", true},
      {"overlayPointerEnabled", false},
      {"voiceTurnScreenshotEnabled", true},
      {"sketchCursorTraceEnabled", true},
      {"voiceEnabled", true},
      {"micMuted", false},
      {"voiceID", s("21m00Tcm4TlvDq8ikWAM")},
      {"speechSpeed", 1.0},
      {"ttsVolume", 0.8},
      {"mutedVoiceFirstNudgeShown", false},
      {"soundEffectsEnabled", true},
      {"ambientSuggestionsEnabled", true},
      {"appSuggestionsEnabled", true},
      {"shareLocationEnabled", false},
      {"proactiveMode", v(ProactiveMode::suggestOnly)},
      {"morningDraftsEnabled", true},
      {"morningDraftHour", 7},
      {"morningDraftMaxItems", 3},
      {"nightShiftEnabled", true},
      {"nightShiftBudgetUSD", 0.3},
      {"islandAnimationLevel", v(IslandAnimationLevel::full)},
      {"hudEnabled", true},
      {"tapWakeKey", v(TapWakeKey::eitherOption)},
      {"browserDevToolsPort", 0},
      {"messagesDatabasePath", s("")},
      {"hasAPIKeySaved", false},
      {"kestroSignedInEmail", v(std::optional<std::string>())},
      {"saveError", v(std::optional<std::string>())},
  };
  // Reads through the meta-object by name, which also checks the Q_PROPERTY declarations. A
  // misspelled name gives an invalid variant and fails the comparison.
  for (const auto& [name, value] : expected) EXPECT_EQ(settings->property(name), value) << name;
  EXPECT_TRUE(settings->suppressedSuggestionKeys().empty());
  EXPECT_EQ(settings->effectiveLLMAccessMode(), LLMAccessMode::kestroManaged);
  // A registered default answers a read without being stored: boolValue gives true while contains
  // stays false. Both halves are needed, because a value written at creation would pass the first
  // check alone.
  for (const char* key : AppSettings::kMemorySwitches) {
    EXPECT_EQ(defaults.boolValue(key), true) << key;
    EXPECT_FALSE(defaults.contains(key)) << key;
  }
  EXPECT_TRUE(mcp.timeouts.empty());
  EXPECT_TRUE(location.calls.empty());
  // The file is looked for only after the loader has landed, so a write made by the loader's
  // answer would be caught as well. No file at all means that not a single preference was written.
  waitForKeychainLoader();
  EXPECT_FALSE(std::filesystem::exists(defaults.path()));
}

TEST_F(AppSettingsTest, StoredValuesAreReadByTheirRuleWithDefaultAndRange) {
  struct Case {
    const char* property;
    // Seeds through the typed setters, because the outcome depends on the stored type as well as
    // on the value.
    std::function<void(UserDefaults&)> seed;
    QVariant expected;
  };
  const char* cap = AppSettings::Keys::mcpStepCap;
  // The step cap ranges from 1 to 20 with 12 as default: 0 loads as 1, 25 as 20, the double 15.0
  // as 15, and the text "15" or the bool true falls back to 12. Bools follow two rules.
  // eagerActions takes a stored bool alone and ignores 0 and "false", while alwaysConfirmActions
  // takes the integer 1 and micMuted the text "YES". Texts are trimmed, and a blank one gives way
  // to the default. Enum texts must match exactly, so "ActWithinCaps" is not accepted.
  const Case cases[] = {
      {"mcpStepCap", [&](UserDefaults& d) { d.setInteger(cap, 0); }, 1},
      {"mcpStepCap", [&](UserDefaults& d) { d.setInteger(cap, 25); }, 20},
      {"mcpStepCap", [&](UserDefaults& d) { d.setDouble(cap, 12.5); }, 12},
      {"mcpStepCap", [&](UserDefaults& d) { d.setString(cap, "15"); }, 12},
      {"mcpStepCap", [&](UserDefaults& d) { d.setDouble(cap, 15.0); }, 15},
      {"mcpStepCap", [&](UserDefaults& d) { d.setBool(cap, true); }, 12},
      {"dailyBudgetUSD", [](UserDefaults& d) { d.setString("Kestro.dailyBudgetUSD", "5"); }, 3.0},
      {"dailyBudgetUSD", [](UserDefaults& d) { d.setInteger("Kestro.dailyBudgetUSD", 5); }, 5.0},
      {"dailyBudgetUSD", [](UserDefaults& d) { d.setDouble("Kestro.dailyBudgetUSD", 99); }, 50.0},
      {"speechSpeed", [](UserDefaults& d) { d.setDouble("Kestro.speechSpeed", 0.1); }, 0.8},
      {"eagerActions", [](UserDefaults& d) { d.setString("Kestro.eagerActions", "false"); }, true},
      {"eagerActions", [](UserDefaults& d) { d.setInteger("Kestro.eagerActions", 0); }, true},
      {"eagerActions", [](UserDefaults& d) { d.setBool("Kestro.eagerActions", false); }, false},
      {"cloudDocumentSkillsEnabled", [](UserDefaults& d) { d.setBool("Kestro.cloudDocumentSkills", true); }, true},
      {"mutedVoiceFirstNudgeShown", [](UserDefaults& d) { d.setBool("Kestro.mutedVoiceNudgeShown", true); }, true},
      {"alwaysConfirmActions", [](UserDefaults& d) { d.setInteger("Kestro.alwaysConfirmActions", 1); }, true},
      {"micMuted", [](UserDefaults& d) { d.setString("Kestro.micMuted", "YES"); }, true},
      {"voiceID", [](UserDefaults& d) { d.setString("Kestro.voiceID", "   "); }, s("21m00Tcm4TlvDq8ikWAM")},
      {"voiceID", [](UserDefaults& d) { d.setInteger("Kestro.voiceID", 7); }, s("21m00Tcm4TlvDq8ikWAM")},
      {"kestroAPIBaseURL", [](UserDefaults& d) { d.setString("Kestro.kestroAPIBaseURL", " https://x.test/ \n"); },
       s("https://x.test/")},
      {"humanizerEndpoint", [](UserDefaults& d) { d.setString("Kestro.humanizerEndpoint", ""); },
       s("https://humanizer.kestro.app/api/")},
      {"fastModel", [](UserDefaults& d) { d.setString("Kestro.fastModel", "  fast-1\t"); }, s("fast-1")},
      {"messagesDatabasePath", [](UserDefaults& d) { d.setString("Kestro.messagesDatabasePath", " /srv/chat.db\n"); },
       s("/srv/chat.db")},
      {"proactiveMode", [](UserDefaults& d) { d.setString("Kestro.proactiveMode", "ActWithinCaps"); },
       v(ProactiveMode::suggestOnly)},
      {"proactiveMode", [](UserDefaults& d) { d.setString("Kestro.proactiveMode", "actWithinCaps"); },
       v(ProactiveMode::actWithinCaps)},
      {"brainModel", [](UserDefaults& d) { d.setString("Kestro.brainModel", "Opus"); }, v(BrainModel::haiku)},
      {"llmAccessMode", [](UserDefaults& d) { d.setString("Kestro.llmAccessMode", "byok"); },
       v(LLMAccessMode::bringYourOwnKey)},
      {"tapWakeKey", [](UserDefaults& d) { d.setString("Kestro.tapWakeKey", "rightOption"); },
       v(TapWakeKey::rightOption)},
      {"tapWakeKey", [](UserDefaults& d) { d.setString("Kestro.tapWakeKey", "option"); },
       v(TapWakeKey::eitherOption)},
      {"browserDevToolsPort", [](UserDefaults& d) { d.setInteger("Kestro.browserDevToolsPort", 70000); }, 65535},
      {"browserDevToolsPort", [](UserDefaults& d) { d.setInteger("Kestro.browserDevToolsPort", 9222); }, 9222},
  };
  for (const Case& c : cases) {
    // A new file for each row, since many rows share a key and an earlier value would otherwise
    // still be stored. The model is declared last, so it ends, and waits for its own secret-store
    // read, before its store and directory go.
    testing::TempHome caseHome;
    UserDefaults store(caseHome.path() / "defaults.json");
    c.seed(store);
    AppSettings model(store, keychain, clock);
    // c refers into the array, so the pointer difference is the row's index. It tells apart rows
    // that test the same property.
    EXPECT_EQ(model.property(c.property), c.expected) << c.property << " case " << (&c - cases);
  }
}

TEST_F(AppSettingsTest, SuppressionStoresLoadAllOrNothing) {
  // The good list is paired with a bad map here, and the bad list with a good map below, which
  // shows that the two stores are judged separately. The duplicate "a" simply collapses in the
  // set, but the text "yesterday" discards the whole map, including the valid date of "a".
  make([](UserDefaults& d) {
    d.setArray(AppSettings::Keys::suppressedSuggestionKeys, Json::array({"a", "b", "a"}));
    d.setDictionary(AppSettings::Keys::suppressedSuggestionDates, Json{{"a", 1.0e9}, {"b", "yesterday"}});
  });
  EXPECT_EQ(settings->suppressedSuggestionKeys(), (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(settings->suppressedSuggestionDates().empty());

  testing::TempHome other;
  UserDefaults store(other.path() / "defaults.json");
  // A single number among the keys empties the whole list. The dates both load, because the
  // integer 2 is as good a number as 1.0e9.
  store.setArray(AppSettings::Keys::suppressedSuggestionKeys, Json::array({"a", 1}));
  store.setDictionary(AppSettings::Keys::suppressedSuggestionDates, Json{{"a", 1.0e9}, {"b", 2}});
  AppSettings model(store, keychain, clock);
  EXPECT_TRUE(model.suppressedSuggestionKeys().empty());
  EXPECT_EQ(model.suppressedSuggestionDates().size(), 2u);
}

// --- Assignment ---------------------------------------------------------------------------------

TEST_F(AppSettingsTest, AnAssignmentKeepsTheBoundAndWritesIt) {
  make();
  // NaN needs a rule of its own: every ordered comparison with it is false, so a plain clamp would
  // let it through. The model falls back to the default, 3.0 for the daily budget.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* property;
    QVariant assigned;
    QVariant kept;
    const char* key;
  };
  // Each row gives the value assigned and the value that must be kept both in the property and in
  // the file. For example, 75 against a limit of 50 keeps 50, and hour 12 keeps 11. The row with 2
  // draft items lies in range and passes unchanged.
  const Case cases[] = {
      {"dailyBudgetUSD", 75.0, 50.0, "Kestro.dailyBudgetUSD"},
      {"dailyBudgetUSD", -1.0, 0.0, "Kestro.dailyBudgetUSD"},
      {"dailyBudgetUSD", 0.0, 0.0, "Kestro.dailyBudgetUSD"},  // a zero budget is allowed
      {"dailyBudgetUSD", nan, 3.0, "Kestro.dailyBudgetUSD"},
      {"codingBuildBudgetUSD", 0.2, 0.5, "Kestro.codingBuildBudgetUSD"},
      {"nightShiftBudgetUSD", 0.01, 0.05, "Kestro.nightShiftBudgetUSD"},
      {"ttsVolume", 1.5, 1.0, "Kestro.ttsVolume"},
      {"mcpStepCap", 0, 1, "Kestro.mcpStepCap"},
      {"morningDraftHour", 12, 11, "Kestro.morningDraftHour"},
      {"morningDraftMaxItems", 2, 2, "Kestro.morningDraftMaxItems"},
  };
  for (const Case& c : cases) {
    // Cleared for each row so that the count of 1 below belongs to this assignment alone. A model
    // that wrote the raw value first and the clamped one afterwards would show 2.
    writes.clear();
    // setProperty returns false for an unknown property or a value it cannot convert, so a mistake
    // in the table stops the test here instead of looking like a clamping error.
    ASSERT_TRUE(settings->setProperty(c.property, c.assigned)) << c.property;
    EXPECT_EQ(settings->property(c.property), c.kept) << c.property;
    EXPECT_EQ(writes[c.key], 1) << c.property;
    if (c.kept.typeId() == QMetaType::Int)
      EXPECT_EQ(stored(c.key), c.kept.toInt()) << c.property;
    else
      EXPECT_EQ(stored(c.key), c.kept.toDouble()) << c.property;
  }
}

TEST_F(AppSettingsTest, EveryAssignmentIsWrittenTextsUntrimmedEnumsByRawText) {
  make();
  int announced = 0;
  QObject::connect(settings.get(), &AppSettings::voiceIDChanged, [&] { ++announced; });
  settings->setVoiceID("  voice \n");
  settings->setVoiceID("  voice \n");
  // The surrounding spaces survive in both the property and the file. Trimming belongs to loading,
  // as the reloaded model below shows.
  EXPECT_EQ(stored("Kestro.voiceID"), "  voice \n");
  EXPECT_EQ(writes["Kestro.voiceID"], 2);  // written again even when unchanged
  EXPECT_EQ(announced, 1);                 // announced once, when it changed
  settings->setProactiveMode(ProactiveMode::actWithinCaps);
  EXPECT_EQ(stored("Kestro.proactiveMode"), "actWithinCaps");
  settings->setCloudDocumentSkillsEnabled(true);
  // This key is not the property's name: it lacks "Enabled", just as the nudge key below lacks
  // "First". Preferences already stored depend on these spellings, so renaming a property must not
  // change its key.
  EXPECT_EQ(stored("Kestro.cloudDocumentSkills"), true);
  settings->setMutedVoiceFirstNudgeShown(true);
  EXPECT_EQ(stored("Kestro.mutedVoiceNudgeShown"), true);
  settings->setSpeechSpeed(1.0);
  // The value 1.0 must stay a double in the file. stored() could not show the difference, because
  // Json treats 1 and 1.0 as equal.
  EXPECT_EQ(UserDefaults(defaults.path()).kind("Kestro.speechSpeed"), UserDefaults::Kind::Double);

  // No wait for the loader is needed, since preferences are complete when the constructor returns;
  // only the saved flags come later.
  AppSettings reloaded(defaults, keychain, clock);
  EXPECT_EQ(reloaded.voiceID(), "voice");  // read back trimmed
  EXPECT_EQ(reloaded.proactiveMode(), ProactiveMode::actWithinCaps);
  EXPECT_TRUE(reloaded.cloudDocumentSkillsEnabled());
}

TEST_F(AppSettingsTest, ToolTimeoutAssignmentTellsTheMcpRegistryTheKeptValue) {
  make();
  // The upper limit is 120, so 500 is kept and passed on as 120, while 45 passes as it is. The
  // registry has to see the kept value, or it would run with a timeout the settings do not show.
  settings->setMcpToolTimeoutSeconds(500);
  settings->setMcpToolTimeoutSeconds(45);
  EXPECT_EQ(mcp.timeouts, (std::vector<double>{120, 45}));
  EXPECT_EQ(writes["Kestro.mcpToolTimeoutSeconds"], 2);
}

TEST_F(AppSettingsTest, ShareLocationDrivesTheLocationProvider) {
  using A = LocationSharingControl::Authorization;
  struct Case {
    A status;
    bool on;
    std::vector<std::string> calls;
  };
  // Turning sharing on enables the provider first and then acts on the authorization: ask when
  // undecided, start when granted, nothing more when refused. Turning it off calls stop and not
  // setEnabled(false).
  const Case cases[] = {
      {A::notDetermined, true, {"enable", "request"}},
      {A::authorized, true, {"enable", "start"}},
      {A::deniedOrRestricted, true, {"enable"}},
      {A::authorized, false, {"stop"}},
  };
  make();
  // The property is already true when the second and third rows assign true again, so these rows
  // also show that the effect runs on each assignment and not just on a change.
  for (const Case& c : cases) {
    location.calls.clear();
    location.status = c.status;
    settings->setShareLocationEnabled(c.on);
    EXPECT_EQ(location.calls, c.calls);
    EXPECT_EQ(stored("Kestro.shareLocationEnabled"), c.on);
  }
}

TEST_F(AppSettingsTest, KeychainLoaderSetsTheSavedFlagsOnTheMainThread) {
  secrets.write(kService, "anthropic_brain_api_key", "");  // an empty value still counts as saved
  secrets.write(kService, "tavily_api_key", "t");
  secrets.write(kService, "kestro_session_token", R"({"accessToken":"at","email":"a@b.test"})");
  // A slot that cannot be read counts as not saved, and it does not keep the voice slot from being
  // reported.
  secrets.failAccount("humanizer_api_key", "locked");
  secrets.write(kService, "elevenlabs_api_key", "xi");
  make();
  // Still false even if the loader's thread has finished by now: its answer waits in the main
  // thread's queue, and no events have been processed since make().
  EXPECT_FALSE(settings->hasClaudeKeySaved());
  EXPECT_FALSE(settings->hasSearchAPIKeySaved());
  waitForKeychainLoader();
  EXPECT_FALSE(settings->hasAPIKeySaved());
  EXPECT_TRUE(settings->hasClaudeKeySaved());
  EXPECT_FALSE(settings->hasQwenKeySaved());
  EXPECT_TRUE(settings->hasSearchAPIKeySaved());
  EXPECT_FALSE(settings->hasHumanizerKeySaved());
  EXPECT_TRUE(settings->hasVoiceKeySaved());
  EXPECT_TRUE(settings->hasKestroSessionSaved());
  EXPECT_EQ(settings->kestroSignedInEmail(), "a@b.test");
}

// Whether the thread `tid` of this process is asleep (blocked) rather than running or runnable.
bool sleepsInTheKernel(pid_t tid) {
  // Linux keeps one stat line per thread here. If it cannot be read, the text stays empty, no
  // parenthesis is found and the answer is false.
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "tid (name) state ...": the name may hold spaces and parentheses.
  const std::size_t close = text.rfind(')');
  // The state letter follows the closing parenthesis and one space. In "123 (app) S 1" the
  // parenthesis is at index 8 and the letter at 10. 'S' is the interruptible sleep of a thread
  // blocked on a wait.
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// The model goes while its keychain loader still reads: its end waits for the read (the keychain
// and the session it reads may go right after), and the answer queued for it reaches nothing: the
// next model shows its own read alone, once.
TEST_F(AppSettingsTest, ALoaderThatOutlivesTheModelAssignsNothing) {
  // Marks the first model's read. If its answer leaked into the second model, the search flag
  // would turn true although the slot is emptied in between.
  secrets.write(kService, "tavily_api_key", "t");
  // These flags pass between the loader's thread, the releaser and the main thread, so they are
  // atomic. finished is set last in the hook, which means the read is past the point where the
  // test held it.
  std::atomic<bool> reading{false};
  std::atomic<bool> finished{false};
  std::promise<void> ending;
  // Once the promise is set the future stays ready, so a further call of the hook would pass
  // straight through instead of blocking again.
  std::shared_future<void> ended = ending.get_future().share();
  session.whileReading = [&] {
    reading = true;
    ended.wait();
    finished = true;
  };
  make();
  // The model must not be ended until the loader is inside the hook; otherwise the test could pass
  // without a read in progress.
  ASSERT_TRUE(testing::waitUntil([&] { return reading.load(); }));
  // The read goes on only once the model's end has begun and either waits for it (the main
  // thread sleeps) or is over without it: a read let go earlier would be over before the end
  // began, whether the end waits or not.
  const pid_t mainThread = gettid();
  // Set just before the model is ended. Without it, the releaser could take an earlier, unrelated
  // sleep of the main thread for the wait it is looking for.
  std::atomic<bool> resetting{false};
  std::atomic<bool> reset{false};
  std::thread releaser([&] {
    // The loop has three ways out: the model's end returned without waiting, the main thread
    // sleeps inside it, or the time limit passed. The limit guarantees that the promise is set at
    // some point, so a missed state cannot leave both threads waiting for each other.
    const auto limit = std::chrono::steady_clock::now() + testing::kDefaultWaitLimit;
    while (!reset && !(resetting && sleepsInTheKernel(mainThread)) && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
    ending.set_value();
  });
  resetting = true;
  settings.reset();
  // Copied before reset is set, because setting reset frees the releaser and with it the read.
  // Looking at finished later could see a read that ended after the model did and hide the
  // failure.
  const bool finishedFirst = finished;
  reset = true;
  // An expectation and not an assertion: returning here would destroy a thread that has not been
  // joined, which ends the process.
  EXPECT_TRUE(finishedFirst) << "the model ended before its loader did";
  releaser.join();
  // Gives an answer queued for the ended model the chance to be delivered before the next model
  // exists.
  testing::processEventsFor(20ms);

  // The hook refers to locals of this test and is no longer wanted. It can be replaced now because
  // no loader is running between the two models.
  session.whileReading = {};
  keychain.remove(KeychainStore::Slot::search);
  make();
  int loaded = 0;
  QObject::connect(settings.get(), &AppSettings::keychainLoaded, [&] { ++loaded; });
  ASSERT_TRUE(testing::waitUntil([&] { return loaded > 0; }));
  // Keeps the event loop going after the first signal, so that a second one would be counted too.
  testing::processEventsFor(20ms);
  EXPECT_EQ(loaded, 1);
  EXPECT_FALSE(settings->hasSearchAPIKeySaved());
}

// --- Save ---------------------------------------------------------------------------------------

struct Typed {
  // The order of these members is part of their use: some rows below fill them by position, and
  // designated initializers must follow it. It is also the order of the rows in the failing-slot
  // test. Empty text stands for a field left untyped.
  const char* api = "";
  const char* claude = "";
  const char* qwen = "";
  const char* session = "";
  const char* search = "";
  const char* humanizer = "";
  const char* voice = "";
};

// Sets all seven fields, including the empty ones, so that text left over from the previous row
// cannot be saved again.
void type(AppSettings& s, const Typed& t) {
  s.setApiKeyInput(t.api);
  s.setClaudeKeyInput(t.claude);
  s.setQwenKeyInput(t.qwen);
  s.setKestroSessionInput(t.session);
  s.setSearchAPIKeyInput(t.search);
  s.setHumanizerAPIKeyInput(t.humanizer);
  s.setVoiceKeyInput(t.voice);
}

TEST_F(AppSettingsTest, SaveSummaries) {
  struct Case {
    Typed typed;
    const char* summary;
  };
  // The Qwen key is stored without being named in the summary, yet it counts as something saved,
  // so the message is "Saved preferences." and not kNothingToSave. The session token is named
  // first although it comes fourth among the fields. One label is joined with "and"; from two on,
  // commas are used, with one before the "and".
  const Case cases[] = {
      {{}, AppSettings::kNothingToSave},
      {{.qwen = "q"}, "Saved preferences."},
      {{.claude = "sk-ant"}, "Saved preferences and Claude (brain) key."},
      {{.api = "sk", .search = "tv"}, "Saved preferences, OpenAI (voice) key, and web search API key."},
      {{.api = "sk", .session = "tok", .humanizer = "h"},
       "Saved preferences, session token, OpenAI (voice) key, and humanizer API key."},
      {{"a", "c", "q", "t", "s", "h"},
       "Saved preferences, session token, OpenAI (voice) key, Claude (brain) key, web search API key, and "
       "humanizer API key."},
      {{.voice = "xi"}, "Saved preferences and text-to-speech key."},
      {{"a", "c", "q", "t", "s", "h", "xi"},
       "Saved preferences, session token, OpenAI (voice) key, Claude (brain) key, web search API key, "
       "humanizer API key, and text-to-speech key."},
  };
  make();
  waitForKeychainLoader();
  // One model serves all rows and the keys of earlier rows stay in the secret store, so the
  // summary has to come from what was typed this time and not from the saved flags.
  for (const Case& c : cases) {
    type(*settings, c.typed);
    settings->save();
    EXPECT_EQ(settings->lastSaveMessage(), c.summary);
    EXPECT_EQ(settings->saveError(), std::nullopt);
  }
  EXPECT_EQ(AppSettings::saveSummary({"a", "b", "c"}), "Saved preferences, a, b, and c.");
}

TEST_F(AppSettingsTest, SaveStoresTrimmedKeysClearsTheFieldsAndSetsTheFlags) {
  make();
  // With the start-up read already landed on an empty store, the flags checked below can only have
  // been set by save().
  waitForKeychainLoader();
  type(*settings, {.api = " sk-voice\n", .qwen = "qw", .session = R"({"accessToken":"at","email":"me@x.test"})",
                   .voice = " xi-key\t"});
  // Saving leaves this endpoint trimmed in the file but keeps its final slash, unlike the account
  // address, which loses its trailing slashes.
  settings->setHumanizerEndpoint("  https://h.test/api/ ");
  settings->save();
  EXPECT_EQ(keychain.load(KeychainStore::Slot::brain), "sk-voice");
  EXPECT_EQ(keychain.load(KeychainStore::Slot::qwenBrain), "qw");
  EXPECT_EQ(keychain.load(KeychainStore::Slot::voice), "xi-key");
  EXPECT_EQ(settings->voiceKeyInput(), "");
  EXPECT_TRUE(settings->hasVoiceKeySaved());
  EXPECT_EQ(settings->apiKeyInput(), "");
  EXPECT_EQ(settings->qwenKeyInput(), "");
  EXPECT_TRUE(settings->hasAPIKeySaved());
  EXPECT_TRUE(settings->hasQwenKeySaved());
  EXPECT_TRUE(settings->hasKestroSessionSaved());
  EXPECT_EQ(settings->kestroSignedInEmail(), "me@x.test");
  EXPECT_EQ(stored("Kestro.humanizerEndpoint"), "https://h.test/api/");
  // Neither the access mode nor the answer style was assigned in this test. They are in the file
  // because save() writes them itself, even at their default values.
  EXPECT_EQ(stored("Kestro.llmAccessMode"), "kestro_managed");
  EXPECT_EQ(stored("Kestro.answerStyle"), "balanced");
}

TEST_F(AppSettingsTest, SaveWithNothingTypedRefreshesEveryFlag) {
  make();
  waitForKeychainLoader();
  // Written behind the model's back after its start-up read, so the flags can turn true only if
  // save() looks at the slots again.
  secrets.write(kService, "humanizer_api_key", "h");
  secrets.write(kService, "kestro_session_token", "bare-token");
  secrets.write(kService, "elevenlabs_api_key", "xi");
  settings->setSearchAPIKeyInput("   ");  // blank: nothing saved, and the field keeps its text
  settings->save();
  EXPECT_TRUE(settings->hasHumanizerKeySaved());
  EXPECT_TRUE(settings->hasVoiceKeySaved());
  EXPECT_TRUE(settings->hasKestroSessionSaved());
  EXPECT_EQ(settings->kestroSignedInEmail(), std::nullopt);
  EXPECT_FALSE(settings->hasSearchAPIKeySaved());
  EXPECT_EQ(settings->searchAPIKeyInput(), "   ");
  EXPECT_EQ(settings->lastSaveMessage(), AppSettings::kNothingToSave);
  // The account's Save stores the address it is given, and says so.
  settings->save(std::string("https://kestro.app"));
  EXPECT_EQ(settings->lastSaveMessage(), "Saved preferences.");
}

TEST_F(AppSettingsTest, SaveStopsAtTheFirstFailingSlot) {
  // In the order save handles the rows; the session row fails through the session accessor.
  struct Row {
    const char* account;
    const char* message;
  };
  // The position in this list is the field's number in the checks below, and row 3 is the session.
  // With row 2 failing, slots 0 and 1 must hold their values with empty fields, while fields 2 to
  // 6 must still read "k2" to "k6" with nothing in their slots.
  const Row rows[] = {
      {"openai_compatible_api_key", "Could not save the OpenAI (voice) key to the keyring."},
      {"anthropic_brain_api_key", "Could not save the Claude (brain) key to the keyring."},
      {"qwen_brain_api_key", "Could not save the Qwen (dev brain) key to the keyring."},
      {"kestro_session_token", "Could not save the Kestro session token to the keyring."},
      {"tavily_api_key", "Could not save the web search API key to the keyring."},
      {"humanizer_api_key", "Could not save the humanizer API key to the keyring."},
      {"elevenlabs_api_key", "Could not save the text-to-speech key to the keyring."},
  };
  make();
  waitForKeychainLoader();
  for (std::size_t failing = 0; failing < std::size(rows); ++failing) {
    // Comes before the removals so that they work on a store without failures, and so that a
    // single row fails in each round.
    secrets.clearFailures();
    for (const Row& row : rows) keychain.remove(*KeychainStore::slotFromRaw(row.account));
    session.failSave = failing == 3;
    if (failing != 3) secrets.failAccount(rows[failing].account, "denied");
    type(*settings, {"k0", "k1", "k2", "k3", "k4", "k5", "k6"});
    // An older success message must not stay beside the new error, so it is planted here and
    // expected to be gone after the failed save.
    settings->setLastSaveMessage("earlier");
    settings->save();
    EXPECT_EQ(settings->saveError(), rows[failing].message);
    EXPECT_EQ(settings->lastSaveMessage(), std::nullopt);
    const std::string fields[] = {settings->apiKeyInput(),        settings->claudeKeyInput(),
                                  settings->qwenKeyInput(),       settings->kestroSessionInput(),
                                  settings->searchAPIKeyInput(), settings->humanizerAPIKeyInput(),
                                  settings->voiceKeyInput()};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      // The failure has to be lifted before reading. Otherwise the failing account would give an
      // error instead of a value whatever it held, and the check would prove nothing for that row.
      secrets.clearFailures();
      const bool storedBefore = i < failing;
      EXPECT_EQ(secrets.read(kService, rows[i].account).kind == platform::SecretReadResult::Kind::Value, storedBefore)
          << "failing " << failing << ", row " << i;
      EXPECT_EQ(fields[i], storedBefore ? "" : "k" + std::to_string(i)) << "failing " << failing << ", row " << i;
    }
  }
  session.failSave = false;
}

TEST_F(AppSettingsTest, SaveChecksTheAccountAddress) {
  struct Case {
    LLMAccessMode mode;
    const char* address;
    std::optional<std::string> stored;  // absent: refused with the address message
  };
  const auto managed = LLMAccessMode::kestroManaged, byok = LLMAccessMode::bringYourOwnKey;
  const std::string kept = "https://accounts.example";  // the address stored before
  // On the own keys nothing is refused (that view shows no address), and an address that fails
  // the rule is simply not stored: every account client would go there.
  const Case cases[] = {
      {managed, "", std::nullopt},
      {byok, "", ""},  // blank reads as the default address
      {managed, "HTTPS://kestro.app", std::nullopt},  // the scheme is case-sensitive
      {managed, "ftp://kestro.app", std::nullopt},
      {byok, "ftp://127.0.0.1/x", kept},
      {managed, "kestro.app", std::nullopt},
      {managed, "https://exa mple.test", std::nullopt},
      {managed, " https://kestro.app/// \n", "https://kestro.app"},
      {byok, " https://kestro.app/// \n", "https://kestro.app"},
      {byok, "/", kept},
      {managed, "http://localhost:3000/", "http://localhost:3000"},
      {managed, "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {managed, "http://[::1]:8080", "http://[::1]:8080"},
      {byok, "not a url at all", kept},
  };
  const std::string refusal =
      "Kestro API URL: enter an address that starts with https:// (plain http:// only for a service on this "
      "computer).";
  for (const Case& c : cases) {
    testing::TempHome caseHome;
    UserDefaults store(caseHome.path() / "defaults.json");
    AppSettings model(store, keychain, clock);
    model.setLlmAccessMode(c.mode);
    model.setKestroAPIBaseURL(kept);
    model.setClaudeKeyInput("sk-ant");
    // Assigning the mode above has already written this key. Removing it makes its absence after a
    // refusal proof that save() stopped before its first write.
    store.remove("Kestro.llmAccessMode");
    model.save(std::string(c.address));
    if (c.stored) {
      EXPECT_EQ(model.saveError(), std::nullopt) << c.address;
      EXPECT_EQ(model.kestroAPIBaseURL(), *c.stored) << c.address;
      EXPECT_EQ(store.stringValue("Kestro.kestroAPIBaseURL"), *c.stored) << c.address;
    } else {
      EXPECT_EQ(model.saveError(), refusal) << c.address;
      EXPECT_FALSE(store.contains("Kestro.llmAccessMode")) << c.address;  // nothing stored
      // The typed key stays in its field: the address is checked before any key is moved, so the
      // user can correct the address and save again.
      EXPECT_EQ(model.claudeKeyInput(), "sk-ant") << c.address;
    }
  }
}

// Credentials never go in clear text to another machine: such an address is refused the moment
// it is set, before anything reaches the preferences file, with the sentence of its clients.
TEST_F(AppSettingsTest, AddressSettersRefusePlainHttpToAnotherMachine) {
  using Setter = void (AppSettings::*)(std::string);
  using Getter = const std::string& (AppSettings::*)() const;
  // Member pointers let the same addresses run against both settings, which share the rule but
  // differ in their preferences key and refusal sentence.
  struct Field {
    Setter set;
    Getter get;
    const char* key;
    std::string refusal;
  };
  const Field fields[] = {
      {&AppSettings::setKestroAPIBaseURL, &AppSettings::kestroAPIBaseURL, "Kestro.kestroAPIBaseURL",
       "Kestro API URL: enter an address that starts with https:// (plain http:// only for a service on this "
       "computer)."},
      {&AppSettings::setHumanizerEndpoint, &AppSettings::humanizerEndpoint, "Kestro.humanizerEndpoint",
       "The humanizer endpoint isn't a valid https URL. Fix it in Settings → Brain & Search → Humanizer (shown after "
       "choosing “Bring your own key”)."},
  };
  struct Case {
    const char* address;
    bool refused;
  };
  const Case cases[] = {
      {"http://kestro.example", true},     {"HTTP://kestro.example/api", true}, {" http://192.0.2.7:80 ", true},
      {"http://localhost.evil/", true},    {"http://0.0.0.0:3000", true},       {"http://[::1]:3000/", false},
      {"http://127.0.0.1:3000", false},    {"http://LOCALHOST:3000", false},   {"https://kestro.example", false},
  };
  for (const Field& field : fields) {
    for (const Case& c : cases) {
      testing::TempHome caseHome;
      UserDefaults store(caseHome.path() / "defaults.json");
      AppSettings model(store, keychain, clock);
      (model.*field.set)("https://before.example");
      ASSERT_EQ(model.saveError(), std::nullopt);
      (model.*field.set)(c.address);
      if (c.refused) {
        EXPECT_EQ(model.saveError(), field.refusal) << c.address;
        EXPECT_EQ((model.*field.get)(), "https://before.example") << c.address;
        EXPECT_EQ(store.stringValue(field.key), "https://before.example") << c.address;
        const std::string file = fs::readFile(caseHome.path() / "defaults.json").value_or("");
        // Searches the whole file and not just this key, so the refused address may not turn up
        // under another key either. The trimmed form is used because it would also be found inside
        // the untrimmed one.
        EXPECT_EQ(file.find(text::trimmed(c.address)), std::string::npos) << file;
      } else {
        EXPECT_EQ(model.saveError(), std::nullopt) << c.address;
        EXPECT_EQ(store.stringValue(field.key), c.address) << c.address;
      }
    }
  }
}

TEST_F(AppSettingsTest, RemoveOperations) {
  struct Case {
    void (AppSettings::*remove)();
    KeychainStore::Slot slot;
    const std::string& (AppSettings::*field)() const;
    // The accessors return const references even for bool, and the pointer type has to match that
    // exactly.
    const bool& (AppSettings::*flag)() const;
    const char* message;
  };
  const Case cases[] = {
      {&AppSettings::removeAPIKey, KeychainStore::Slot::brain, &AppSettings::apiKeyInput,
       &AppSettings::hasAPIKeySaved, "OpenAI (voice) key removed from the keyring."},
      {&AppSettings::removeClaudeKey, KeychainStore::Slot::claudeBrain, &AppSettings::claudeKeyInput,
       &AppSettings::hasClaudeKeySaved, "Claude (brain) key removed from the keyring."},
      {&AppSettings::removeSearchAPIKey, KeychainStore::Slot::search, &AppSettings::searchAPIKeyInput,
       &AppSettings::hasSearchAPIKeySaved, "Web search API key removed from the keyring."},
      {&AppSettings::removeHumanizerAPIKey, KeychainStore::Slot::humanizer, &AppSettings::humanizerAPIKeyInput,
       &AppSettings::hasHumanizerKeySaved, "Humanizer API key removed from the keyring."},
      {&AppSettings::removeVoiceKey, KeychainStore::Slot::voice, &AppSettings::voiceKeyInput,
       &AppSettings::hasVoiceKeySaved, "Text-to-speech key removed from the keyring."},
  };
  make();
  waitForKeychainLoader();
  for (const Case& c : cases) {
    // The second round finds the slot already emptied by the first, and must clear the field and
    // report the same message.
    for (bool filled : {true, false}) {  // removing an empty slot reports success too
      if (filled) keychain.save(c.slot, "key");
      type(*settings, {"a", "c", "q", "", "s", "h", "xi"});
      settings->setSaveError("earlier");
      (settings.get()->*c.remove)();
      EXPECT_EQ(keychain.loadResult(c.slot).kind, KeychainReadResult::Kind::notFound);
      EXPECT_EQ((settings.get()->*c.field)(), "");
      EXPECT_FALSE((settings.get()->*c.flag)());
      EXPECT_EQ(settings->saveError(), std::nullopt);
      EXPECT_EQ(settings->lastSaveMessage(), c.message);
    }
  }
  // This key has no remove operation in the table. Its field was refilled before each call and
  // still holds its text, so removing one key leaves the fields of others alone.
  EXPECT_EQ(settings->qwenKeyInput(), "q");
}

TEST_F(AppSettingsTest, ProbedSessionSetsTheAccountFields) {
  make();
  waitForKeychainLoader();
  settings->applyProbedKestroSession(true, "me@x.test");
  EXPECT_TRUE(settings->hasKestroSessionSaved());
  EXPECT_EQ(settings->kestroSignedInEmail(), "me@x.test");
  // An email that comes with an absent session is dropped, so the account fields cannot show an
  // address while signed out.
  settings->applyProbedKestroSession(false, "ignored@x.test");
  EXPECT_FALSE(settings->hasKestroSessionSaved());
  EXPECT_EQ(settings->kestroSignedInEmail(), std::nullopt);
}

// --- Access mode and model route ----------------------------------------------------------------

TEST_F(AppSettingsTest, OnDemandOwnKeyAndTheMonthlyNudge) {
  make();
  waitForKeychainLoader();
  settings->activateOnDemand();  // no key saved: nothing happens
  EXPECT_EQ(settings->llmAccessMode(), LLMAccessMode::kestroManaged);
  EXPECT_EQ(settings->lastSaveMessage(), std::nullopt);

  // One hour before the month ends in UTC. Two hours later it is 01:00 on 1 April, so "2026-03" no
  // longer matches the current month although hardly any time has passed.
  clock.setNow(std::chrono::sys_days{std::chrono::year{2026} / 3 / 31} + 23h);
  // No key is in the secret store here; activation goes by the saved flag alone.
  settings->setHasClaudeKeySaved(true);
  settings->setSaveError("old");
  settings->activateOnDemand();
  EXPECT_EQ(settings->effectiveLLMAccessMode(), LLMAccessMode::bringYourOwnKey);
  EXPECT_TRUE(settings->isOnDemandActive());
  EXPECT_EQ(stored("Kestro.onDemandActivatedMonth"), "2026-03");
  EXPECT_EQ(settings->saveError(), std::nullopt);
  EXPECT_EQ(settings->lastSaveMessage(),
            "You're now running on your own Anthropic key. No Kestro limits \u2014 you pay Anthropic directly. Voice "
            "and connected apps stay on your Kestro plan.");
  EXPECT_FALSE(settings->shouldNudgeSwitchBackToManaged());
  clock.advance(2h);  // April in UTC
  EXPECT_TRUE(settings->shouldNudgeSwitchBackToManaged());
  settings->setHasClaudeKeySaved(false);
  EXPECT_FALSE(settings->shouldNudgeSwitchBackToManaged());
  EXPECT_FALSE(settings->isOnDemandActive());
  // Restored so that the last check of the nudge depends on the switch back to the managed account
  // and not on a missing key.
  settings->setHasClaudeKeySaved(true);

  settings->switchBackToManaged();
  EXPECT_EQ(settings->llmAccessMode(), LLMAccessMode::kestroManaged);
  EXPECT_FALSE(defaults.contains("Kestro.onDemandActivatedMonth"));
  EXPECT_EQ(stored("Kestro.llmAccessMode"), "kestro_managed");
  EXPECT_EQ(settings->lastSaveMessage(), "Back on your Kestro plan. Your Anthropic key is kept for next time.");
  EXPECT_FALSE(settings->shouldNudgeSwitchBackToManaged());
}

TEST_F(AppSettingsTest, BrainRouteReadsTheChosenModelAndSwitches) {
  make();
  const char* build = "Build me a dashboard for sales";
  // The accuracy switch is on by default and sends this request to the stronger model. With it
  // off, the same text goes to the chosen model at low effort. It stays off for the last check, so
  // there the strong route comes from the other switch, although sonnet is chosen.
  EXPECT_EQ(settings->brainRoute(build), (BrainRoute{"claude-opus-4-8", "high"}));
  settings->setAccuracyBoostForScreenTasks(false);
  EXPECT_EQ(settings->brainRoute(build), (BrainRoute{"claude-haiku-4-5", "low"}));
  settings->setBrainModel(BrainModel::sonnet);
  settings->setPreferStrongBrainForHardTasks(true);
  EXPECT_EQ(settings->brainRoute("debug this crash"), (BrainRoute{"claude-opus-4-8", "high"}));
}

// --- Dismissed suggestions ----------------------------------------------------------------------

TEST_F(AppSettingsTest, SuppressionAndItsThirtyDayExpiry) {
  make();
  settings->suppressSuggestion("");
  EXPECT_TRUE(writes.empty());
  EXPECT_TRUE(settings->suppressedSuggestionKeys().empty());

  const WallTime start = clock.now();
  settings->suppressSuggestion("app:mail");
  settings->suppressSuggestion("proactive:context:inbox");
  // Dates are stored as seconds since the epoch in a double, for non-proactive keys too, although
  // those do not expire. The key list comes out sorted because it is written from a set.
  EXPECT_EQ(stored(AppSettings::Keys::suppressedSuggestionDates),
            (Json{{"app:mail", std::chrono::duration<double>(start.time_since_epoch()).count()},
                  {"proactive:context:inbox", std::chrono::duration<double>(start.time_since_epoch()).count()}}));
  EXPECT_EQ(stored(AppSettings::Keys::suppressedSuggestionKeys), (Json::array({"app:mail", "proactive:context:inbox"})));

  struct Step {
    std::chrono::seconds at;
    bool proactive, other;
  };
  // The limit itself still counts as suppressed: at exactly 2,592,000 seconds the key holds, and
  // one second later it is gone. The order of the steps matters, because the third one makes the
  // model forget the key and the fourth checks that it stays forgotten.
  for (Step step : {Step{29 * 24h, true, true}, Step{30 * 24h, true, true}, Step{30 * 24h + 1s, false, true},
                    Step{100 * 24h, false, true}}) {
    clock.setNow(start + step.at);
    EXPECT_EQ(settings->isSuggestionSuppressed("proactive:context:inbox"), step.proactive) << step.at.count();
    EXPECT_EQ(settings->isSuggestionSuppressed("app:mail"), step.other) << step.at.count();
  }
  // The check itself did the forgetting: isSuggestionSuppressed removed the expired key and its
  // date and wrote the shortened list, with no separate clean-up call.
  EXPECT_EQ(settings->suppressedSuggestionKeys(), std::set<std::string>{"app:mail"});
  EXPECT_FALSE(settings->suppressedSuggestionDates().contains("proactive:context:inbox"));
  EXPECT_EQ(stored(AppSettings::Keys::suppressedSuggestionKeys), Json::array({"app:mail"}));
  EXPECT_FALSE(settings->isSuggestionSuppressed("never"));

  // Suppressing again starts a new 30 days.
  settings->suppressSuggestion("proactive:x");
  clock.advance(20 * 24h);
  // Replaces the first date. At the final check 40 days have passed since the first dismissal but
  // 20 since this one, so the key is still suppressed.
  settings->suppressSuggestion("proactive:x");
  clock.advance(20 * 24h);
  EXPECT_TRUE(settings->isSuggestionSuppressed("proactive:x"));
}

TEST_F(AppSettingsTest, AProactiveKeyWithoutADateStartsItsThirtyDaysAtTheFirstCheck) {
  make([](UserDefaults& d) { d.setArray(AppSettings::Keys::suppressedSuggestionKeys, Json::array({"proactive:a"})); });
  // The first check has no date to measure from, so it answers true and stores the current time.
  // Without that step the key would have no starting point and could not expire.
  EXPECT_TRUE(settings->isSuggestionSuppressed("proactive:a"));
  EXPECT_TRUE(stored(AppSettings::Keys::suppressedSuggestionDates).contains("proactive:a"));
  clock.advance(30 * 24h + 1s);
  EXPECT_FALSE(settings->isSuggestionSuppressed("proactive:a"));
}

TEST_F(AppSettingsTest, ClearingForgetsTheKeysButKeepsTheDates) {
  make();
  settings->clearSuppressedSuggestions();
  EXPECT_TRUE(writes.empty());  // an empty set touches nothing
  settings->suppressSuggestion("app:mail");
  int announced = 0;
  QObject::connect(settings.get(), &AppSettings::suppressedSuggestionKeysChanged, [&] { ++announced; });
  settings->clearSuppressedSuggestions();
  EXPECT_EQ(announced, 1);
  EXPECT_TRUE(settings->suppressedSuggestionKeys().empty());
  // The entry is removed rather than written as an empty list. The leftover date does not bring
  // the suggestion back, because suppression is decided by the set of keys.
  EXPECT_FALSE(defaults.contains(AppSettings::Keys::suppressedSuggestionKeys));
  EXPECT_TRUE(defaults.contains(AppSettings::Keys::suppressedSuggestionDates));
  EXPECT_FALSE(settings->isSuggestionSuppressed("app:mail"));
}

}  // namespace
}  // namespace kestro
