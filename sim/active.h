// Which simulated device the program's platform calls reach. The program calls free functions
// (the platform seam); the simulated camera decides, for the length of a scope, which object
// answers them. Scopes nest: the innermost one answers.
#pragma once

// Outside every scope there is no device to answer: the caller faults.
#include "sim/fault.h"

namespace sim {

template <typename Service>
class ActiveScope {
public:
    explicit ActiveScope(Service& service) : previous_(current_) { current_ = &service; }
    ~ActiveScope() { current_ = previous_; }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

    // The object that answers now, or nullptr outside every scope.
    static Service* Current() { return current_; }

private:
    Service* previous_;
    static inline Service* current_ = nullptr;
};

}  // namespace sim
