#pragma once

#include <concepts>
#include <memory>

// The base of the platform's identity objects (data sets, data sources, grids). Components
// refer to one another by raw pointer, so they are neither copyable nor movable. Whoever creates
// a component owns it through a std::unique_ptr; there is no owner component that frees others.

namespace platform {

class TComponent {
 public:
  TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent() = default;

  // The work a component does on being freed that may fail (see Free). Destructors never raise;
  // what can fail belongs here.
  virtual void BeforeDestruction() {}
};

// Frees `component` and leaves the pointer empty; an empty pointer is left as it is. The
// component's BeforeDestruction runs first; the component is destroyed whether or not that
// raised, and a failure then travels on to the caller.
template <std::derived_from<TComponent> T>
void Free(std::unique_ptr<T>& component) {
  const std::unique_ptr<T> freed = std::move(component);
  if (freed) freed->BeforeDestruction();
}

}  // namespace platform
