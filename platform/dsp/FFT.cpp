#include "platform/dsp/FFT.hpp"

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

namespace platform::dsp {
namespace {

// FFTW's planner keeps process-wide tables and is not thread-safe; only executing a plan is.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

// An estimated plan makes no timing runs, so it picks the same algorithm on every run. The input is kept
// intact, which callers filling it in place rely on.
fftwf_plan realToComplexPlan(int length, float* input, fftwf_complex* output) {
    const std::lock_guard lock(plannerMutex());
    return fftwf_plan_dft_r2c_1d(length, input, output, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
}

} // namespace

struct FFT::Plan {
    struct FreeArray {
        void operator()(void* array) const { fftwf_free(array); }
    };
    struct DestroyPlan {
        void operator()(fftwf_plan plan) const {
            const std::lock_guard lock(plannerMutex());
            fftwf_destroy_plan(plan);
        }
    };

    // FFTW's vector code needs aligned arrays, so the transform runs on these and the caller's values are
    // copied in and out.
    std::unique_ptr<float, FreeArray> input;
    std::unique_ptr<fftwf_complex, FreeArray> output;
    std::unique_ptr<fftwf_plan_s, DestroyPlan> plan;
};

std::optional<FFT> FFT::create(std::size_t length) {
    // Odd lengths above one stay unsupported so that every caller sees the lengths it always saw; one sample,
    // the smallest power of two, is its own transform. FFTW takes the length as an int.
    if (length == 0 || (length % 2 != 0 && length != 1) || length > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    auto plan = std::make_unique<Plan>();
    plan->input.reset(fftwf_alloc_real(length));
    plan->output.reset(fftwf_alloc_complex(length / 2 + 1));
    if (!plan->input || !plan->output) {
        return std::nullopt;
    }
    plan->plan.reset(realToComplexPlan(static_cast<int>(length), plan->input.get(), plan->output.get()));
    if (!plan->plan) {
        return std::nullopt;
    }
    return FFT(length, std::move(plan));
}

FFT::FFT(std::size_t length, std::unique_ptr<Plan> plan) : length_(length), plan_(std::move(plan)) {}

FFT::FFT(FFT&&) noexcept = default;
FFT& FFT::operator=(FFT&&) noexcept = default;
FFT::~FFT() = default;

void FFT::forward(const float* input, std::complex<float>* output) {
    std::copy(input, input + length_, this->input());
    transformInput();
    std::copy(this->output(), this->output() + binCount(), output);
}

float* FFT::input() { return plan_->input.get(); }

void FFT::transformInput() { fftwf_execute(plan_->plan.get()); }

// std::complex<float> has the layout of fftwf_complex.
const std::complex<float>* FFT::output() const {
    return reinterpret_cast<const std::complex<float>*>(plan_->output.get());
}

} // namespace platform::dsp
