// Which simulated device the program's platform calls reach. The program calls free functions
// (the platform seam); the simulated camera decides, for the length of a scope, which object
// answers them. Scopes nest: the innermost one answers.
#pragma once

#include <string>

#include "sim/camera/fault.h"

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

// The object that answers now. Outside every scope there is no device to answer: the program's
// call `call` is a fault, said as "the program called CALL, but ABSENT".
template <typename Service>
Service& Active(const char* call, const char* absent)
{
    Service* service = ActiveScope<Service>::Current();
    if (service == nullptr) {
        Fault(std::string("the program called ") + call + ", but " + absent);
    }
    return *service;
}

}  // namespace sim
