#include "serial/port_backends.h"

#include <algorithm>

namespace orv::serial {
namespace {

std::vector<PortBackend>& Table() {
  static std::vector<PortBackend> table{PlatformPortBackend()};
  return table;
}

}  // namespace

void RegisterPortBackend(PortBackend backend) {
  auto& table = Table();
  auto same = std::find_if(table.begin(), table.end(),
                           [&](const PortBackend& b) { return b.prefix == backend.prefix; });
  if (same != table.end())
    *same = std::move(backend);
  else
    table.push_back(std::move(backend));
}

std::vector<PortBackend> PortBackends() {
  return Table();
}

PortOpenResult OpenPortByName(std::string_view name) {
  const PortBackend* chosen = nullptr;
  for (const auto& backend : Table()) {
    if (name.starts_with(backend.prefix) &&
        (chosen == nullptr || backend.prefix.size() > chosen->prefix.size()))
      chosen = &backend;
  }
  if (name.empty() || chosen == nullptr || !chosen->factory)
    return {nullptr,
            {PortErrc::kInvalidName, 0, "No port backend for '" + std::string(name) + "'"}};
  return chosen->factory(name);
}

}  // namespace orv::serial
