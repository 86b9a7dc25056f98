#pragma once

#include <future>

namespace mirvo::testing {

// Opens once, for work that must still be running when the test acts.
class Gate {
public:
    void open() { opened_.set_value(); }
    void pass() const { passage_.wait(); }

private:
    std::promise<void> opened_;
    std::shared_future<void> passage_ = opened_.get_future().share();
};

} // namespace mirvo::testing
