/*
 * Checks the patch that one remembered fact produces, through a small wrapper that supplies an
 * empty list of active facts by default. The cases cover adding, updating and refusing, and how
 * the kind steers the match. Ops are compared as whole values where the exact patch matters,
 * otherwise by the one field under test.
 */
#include "core/memory/memory_quick_capture.h"

#include <gtest/gtest.h>

#include "core/memory/memory_test_support.h"

namespace kestro {
namespace {

using namespace memory_testing;
using Kind = MemoryEntityKind;
using Outcome = MemoryQuickCapture::Outcome;

Outcome capture(std::string_view kind, std::string_view name, std::string_view details,
                const std::vector<MemoryEntity>& active = {}) {
  return MemoryQuickCapture::patch(kind, name, details, active);
}

TEST(MemoryQuickCapture, NewFactIsATrimmedStatedAdd) {
  const Outcome out = capture("", "  coffee_order \n", "  oat flat white / no sugar ");
  ASSERT_EQ(out.kind, Outcome::Case::add);
  PatchEntity expected;
  expected.kind = Kind::Other;
  expected.name = "coffee_order";
  // The attributes are compared as text, so the escaped slash counts: a plain "/" inside the value
  // would fail here although it is the same JSON.
  expected.attributesJSON = R"({"value":"oat flat white \/ no sugar"})";
  EXPECT_EQ(out.patch.ops, std::vector<MemoryPatch::Op>{expected});

  const Outcome bare = capture("Person", "Ann", " ");
  ASSERT_EQ(bare.kind, Outcome::Case::add);
  EXPECT_EQ(std::get<PatchEntity>(bare.patch.ops[0]).attributesJSON, "{}");
}

TEST(MemoryQuickCapture, KindsAreReadLeniently) {
  // "people" is close to a kind but is not one, and like the empty string it ends as Other without
  // an error.
  const std::pair<const char*, Kind> cases[] = {
      {"  PERSON ", Kind::Person}, {"Preference", Kind::Preference}, {"people", Kind::Other}, {"", Kind::Other}};
  for (const auto& [raw, kind] : cases)
    EXPECT_EQ(std::get<PatchEntity>(capture(raw, "x", "").patch.ops[0]).kind, kind) << raw;
}

TEST(MemoryQuickCapture, SameNameUpdatesTheStoredFact) {
  const std::vector<MemoryEntity> active = {entity("C1", Kind::Other, "Coffee_Order ", kBase)};
  const Outcome out = capture("", "coffee_order", "");
  const Outcome again = capture("", "coffee_order", "", active);
  ASSERT_EQ(again.kind, Outcome::Case::update);
  EXPECT_EQ(again.existingName, "Coffee_Order ");
  // Blank details leave the attributes absent, so this op carries only the id.
  EXPECT_EQ(again.patch.ops, (std::vector<MemoryPatch::Op>{PatchEntityUpdate{"C1", {}, {}, {}}}));

  const Outcome detailed = capture("other", "COFFEE_ORDER", "cortado", active);
  EXPECT_EQ(detailed.patch.ops, (std::vector<MemoryPatch::Op>{PatchEntityUpdate{"C1", {}, R"({"value":"cortado"})", {}}}));
}

TEST(MemoryQuickCapture, AnotherKindMatchesOnlyWhenNoKindWasGiven) {
  // The place is listed first and is one second older, so a match by name alone would pick PL.
  const std::vector<MemoryEntity> active = {entity("PL", Kind::Place, "Paris", kBase),
                                            entity("PR", Kind::Preference, "paris", kBase + std::chrono::seconds(1))};
  // A person "Paris" is a new fact, not the place.
  EXPECT_EQ(capture("person", "Paris", "my cousin", active).kind, Outcome::Case::add);
  // The requested kind wins over an older fact of another kind.
  const Outcome preference = capture("preference", "PARIS", "", active);
  ASSERT_EQ(preference.kind, Outcome::Case::update);
  EXPECT_EQ(std::get<PatchEntityUpdate>(preference.patch.ops[0]).id, "PR");
  // No kind, or one that is no kind: the oldest fact of that name.
  for (const char* kind : {"", "city"}) {
    const Outcome any = capture(kind, "paris", "", active);
    ASSERT_EQ(any.kind, Outcome::Case::update) << kind;
    EXPECT_EQ(std::get<PatchEntityUpdate>(any.patch.ops[0]).id, "PL");
    EXPECT_EQ(any.existingName, "Paris");
  }
}

TEST(MemoryQuickCapture, BlankNameIsRefusedFirst) {
  const Outcome out = capture("nonsense", " \n ", "details");
  EXPECT_EQ(out.kind, Outcome::Case::invalid);
  EXPECT_EQ(out.reply, "remember needs a non-empty 'name' \xE2\x80\x94 a short label for the fact, e.g. 'coffee_order'.");
  EXPECT_TRUE(out.patch.ops.empty());
}

}  // namespace
}  // namespace kestro
