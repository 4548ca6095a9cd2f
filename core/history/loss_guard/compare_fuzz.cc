// Fuzz target: two islands (JSON texts separated by a NUL byte) through the
// comparison, the fire rule, the preview and the remembered values. None of
// them may crash, and the records keep their bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/data/values/strict_json.h"
#include "core/history/loss_guard/destruction.h"
#include "core/history/loss_guard/fire_rule.h"
#include "core/history/loss_guard/measures.h"
#include "core/history/loss_guard/preview.h"
#include "core/history/loss_guard/typed.h"

using namespace fernwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find('\0');
  if (cut == std::string_view::npos) return 0;
  auto before = dataapi::DecodeValue(in.substr(0, cut));
  auto after = dataapi::DecodeValue(in.substr(cut + 1));
  if (!before || !after) return 0;

  dataguard::Destruction d = dataguard::ClassifyDestruction(*before, *after);
  if (d.Paths.size() > dataguard::kMaxPaths || d.MeaningfulCount != d.LeafCount || d.DestroyedLeaves < 0 ||
      d.RemovedItems < 0 || d.DestroyedMass < 0 || d.LeafCount < 0 || d.CodecLeaves < 0 || d.TotalMass < 0 ||
      d.DestroyedMass > d.TotalMass) {
    std::abort();
  }
  dataguard::ShouldFire(dataguard::kExternal, true, *before, *after, d, false);
  dataguard::IslandPreview(*before, *after);
  dataguard::DroppedItems(dataguard::OrdinaryData(*before), dataguard::OrdinaryData(*after));
  if (dataguard::IslandHash(*before) != dataguard::IslandHash(*before) || !dataguard::IslandsEqual(*after, *after)) {
    std::abort();
  }

  auto typed = dataguard::UpdateTyped(dataapi::Value(), *before, {}, 1000);
  auto next = dataguard::UpdateTyped(*before, *after, typed, 2000);
  if (next.size() > dataguard::kMaxTyped) std::abort();
  dataguard::JudgeOutside(*before, *after, &d, typed, 3000);
  auto put = dataguard::PutBack(*after, typed, *before);
  if (put.count < 0 || static_cast<size_t>(put.count) > typed.size()) std::abort();
  dataguard::DropGone(typed, *after);
  return 0;
}
