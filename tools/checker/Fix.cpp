#include "Fix.h"

FixPlan PlanFix(const CheckedCall&, std::string_view, const ArgumentRereader&) {
  return {false, "not written yet", {}};
}

FileFix FixSource(std::string_view source, const CheckSettings&) {
  FileFix out;
  out.ok = true;
  out.text = std::string(source);
  return out;
}

std::string UnifiedDiff(const std::string&, std::string_view, std::string_view) { return {}; }
