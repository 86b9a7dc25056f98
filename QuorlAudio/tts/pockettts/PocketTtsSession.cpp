#include "QuorlAudio/tts/pockettts/PocketTtsSession.hpp"

#include "QuorlAudio/tts/pockettts/PocketTtsSessionGenerator.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/Task.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace quorl {

using PocketTtsSynthesizer::FrameStream;

// The generation's thread and the input it reads. Whoever lets go of it last stops the generation and joins the
// thread. That may be the thread itself, when the frames' termination handler is the last holder: the loop has
// then ended the frames and only returns, so the thread is left to finish on its own rather than join itself.
class PocketTtsSession::Generation {
public:
    Generation(TextStream::Continuation input, std::function<void()> job)
        : input_(std::move(input)), thread_([token = cancellation_.token(), job = std::move(job)] {
              const platform::core::Task::Scope scope(token);
              job();
          }) {}

    ~Generation() {
        stop();
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            join();
        }
    }

    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;

    void enqueue(std::string text) const { input_.yield(std::move(text)); }

    void finish() {
        finished_ = true;
        input_.finish();
    }

    bool isFinished() const { return finished_; }

    // The generation stops at its next check; the input takes nothing more.
    void stop() {
        cancellation_.cancel();
        input_.finish();
    }

    // Stops the generation and waits until its thread has returned, unless called from that thread.
    void end() {
        stop();
        join();
    }

private:
    void join() {
        const std::lock_guard lock(joining_);
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
            thread_.join();
        }
    }

    const TextStream::Continuation input_;
    std::atomic<bool> finished_ = false;
    platform::core::CancellationSource cancellation_;
    std::mutex joining_;
    // Last, so the thread starts once everything it touches exists.
    std::thread thread_;
};

std::shared_ptr<PocketTtsSession> PocketTtsSession::start(PocketTtsSessionSetup setup) {
    auto [frames, frameContinuation] = FrameStream::makeStream();
    auto [texts, textContinuation] = TextStream::makeStream();
    auto generator = std::make_shared<PocketTtsSessionGenerator>(std::move(setup));
    auto generation = std::make_shared<Generation>(
        textContinuation, [generator = std::move(generator), texts = texts, frames = frameContinuation]() mutable {
            generator->generateLoop(texts, frames);
        });
    // However the output ends (spoken, failed, or its consumer gone), the input ends with it.
    frameContinuation.onTermination([generation] { generation->stop(); });
    return std::shared_ptr<PocketTtsSession>(new PocketTtsSession(frames, std::move(generation)));
}

PocketTtsSession::PocketTtsSession(FrameStream frames, std::shared_ptr<Generation> generation)
    : frames_(std::move(frames)), generation_(std::move(generation)) {}

PocketTtsSession::~PocketTtsSession() {
    if (!generation_->isFinished()) {
        generation_->end();
    }
}

void PocketTtsSession::enqueue(std::string text) const { generation_->enqueue(std::move(text)); }

void PocketTtsSession::finish() const { generation_->finish(); }

void PocketTtsSession::cancel() const { generation_->end(); }

} // namespace quorl
