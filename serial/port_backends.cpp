#include "serial/port_backends.h"

namespace orv::serial {

const PortBackend* BackendFor(std::span<const PortBackend> table, std::string_view name) {
  const PortBackend* chosen = nullptr;
  for (const auto& backend : table) {
    if (name.starts_with(backend.prefix) &&
        (chosen == nullptr || backend.prefix.size() > chosen->prefix.size()))
      chosen = &backend;
  }
  return chosen;
}

PortOpenResult OpenPortIn(std::span<const PortBackend> table, std::string_view name, Clock& clock) {
  const PortBackend* chosen = BackendFor(table, name);
  if (name.empty() || chosen == nullptr || !chosen->factory)
    return {nullptr,
            {PortErrc::kInvalidName, 0, "No port backend for '" + std::string(name) + "'"}};
  return chosen->factory(name, clock);
}

}  // namespace orv::serial
