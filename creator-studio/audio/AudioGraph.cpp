/*
 * Mixes connected player nodes into the device output and cuts captured audio into fixed-size
 * blocks for a tap. Control calls change the node list under lock_, while the audio thread sees
 * nodes only through the atomic pointers in live_. A node is attached, then connected, which gives
 * it a slot, and its pointer is placed in live_ only while the graph runs. start() opens the
 * backend, builds the mix buffers, prepares and publishes connected nodes, then resumes the
 * backend; stop() closes it before clearing live_.
 */
#include "audio/AudioGraph.h"

#include <algorithm>
#include <thread>

namespace quorvex::audio {

AudioGraph::AudioGraph(std::unique_ptr<AudioBackend> backend) : backend_(std::move(backend)) {
    // attach() refuses a node beyond kMaxNodes, so the vector never grows past this reservation.
    attached_.reserve(kMaxNodes);
}

AudioGraph::~AudioGraph() {
    stop();
    tap_.exchange(nullptr);
}

// Matches by address, not by value. The returned pointer refers into attached_, so it is good only
// while lock_ is held and the vector is unchanged.
AudioGraph::Attached* AudioGraph::find(const AudioPlayerNode& node) {
    for (auto& entry : attached_)
        if (entry.node.get() == &node) return &entry;
    return nullptr;
}

const AudioGraph::Attached* AudioGraph::find(const AudioPlayerNode& node) const {
    for (const auto& entry : attached_)
        if (entry.node.get() == &node) return &entry;
    return nullptr;
}

// The node must be prepared first, because a running audio thread may render it as soon as the
// pointer is stored.
void AudioGraph::publish(AudioPlayerNode* node, int slot) {
    live_[slot].store(node, std::memory_order_seq_cst);
}

void AudioGraph::unpublish(int slot) {
    live_[slot].store(nullptr, std::memory_order_seq_cst);
    // A render that loaded the node before the store may still be using it.
    while (renderers_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

bool AudioGraph::attach(std::shared_ptr<AudioPlayerNode> node) {
    std::lock_guard guard(lock_);
    if (!node || find(*node) || attached_.size() >= kMaxNodes) return false;
    attached_.push_back({std::move(node), -1});
    return true;
}

void AudioGraph::detach(const AudioPlayerNode& node) {
    std::lock_guard guard(lock_);
    Attached* entry = find(node);
    if (!entry) return;
    if (entry->slot >= 0) unpublish(entry->slot);
    // An empty format drops the node's scheduled buffers and makes scheduleBuffer() refuse new
    // ones until the node is connected again.
    entry->node->setConnectionFormat({});
    // Erasing comes last: it may release the final reference and destroy the node that the
    // argument refers to.
    attached_.erase(attached_.begin() + (entry - attached_.data()));
}

bool AudioGraph::connectToMainMixer(AudioPlayerNode& node, AudioFormat format) {
    std::lock_guard guard(lock_);
    Attached* entry = find(node);
    if (!entry || !format.isValid()) return false;
    if (entry->slot >= 0) {
        unpublish(entry->slot);
    } else {
        // Takes the lowest free slot. One always exists, since at most kMaxNodes nodes are
        // attached and this one holds none yet.
        for (int slot = 0; slot < kMaxNodes; ++slot) {
            const bool taken = std::any_of(attached_.begin(), attached_.end(),
                                           [slot](const Attached& a) { return a.slot == slot; });
            if (!taken) {
                entry->slot = slot;
                break;
            }
        }
    }
    // Reconnecting in the same format keeps the scheduled buffers; a different format drops them.
    node.setConnectionFormat(format);
    // On a stopped graph only the slot and format are recorded, and start() does the preparing and
    // publishing.
    if (output_) {
        node.prepare(*output_, kMixChunkFrames);
        publish(&node, entry->slot);
    }
    return true;
}

bool AudioGraph::isAttached(const AudioPlayerNode& node) const {
    std::lock_guard guard(lock_);
    return find(node) != nullptr;
}

std::size_t AudioGraph::attachedNodeCount() const {
    std::lock_guard guard(lock_);
    return attached_.size();
}

AudioFormat AudioGraph::inputFormat(int bus) {
    std::lock_guard guard(lock_);
    if (bus != 0) return {};
    return backend_->inputFormat();
}

bool AudioGraph::installTap(int bus, std::uint32_t bufferSize, AudioFormat format, TapBlock block) {
    std::lock_guard guard(lock_);
    if (bus != 0 || bufferSize == 0 || !block || tap_.isSet() || !format.isValid() ||
        format != backend_->inputFormat())
        return false;
    auto tap = std::make_unique<Tap>();
    tap->block = std::move(block);
    tap->format = format;
    tap->frames = bufferSize;
    tap->planes.assign(format.channelCount, std::vector<float>(bufferSize, 0.0f));
    // The pointers stay good because the planes are never resized after this, and handing over the
    // unique_ptr does not move the Tap itself.
    for (auto& plane : tap->planes) tap->planePointers.push_back(plane.data());
    tap_.swap(std::move(tap));  // the slot was empty: nothing to retire
    return true;
}

void AudioGraph::removeTap(int bus) {
    if (bus != 0) return;
    Tap* old = nullptr;
    {
        std::lock_guard guard(lock_);
        old = tap_.swap(nullptr);
    }
    // Waiting outside the lock lets a block in progress still ask the graph about itself; the
    // tap's function (and what it captured) is destroyed here, once no block can reach it.
    tap_.retire(old);
}

bool AudioGraph::hasTap(int bus) const { return bus == 0 && tap_.isSet(); }

bool AudioGraph::start() {
    std::lock_guard guard(lock_);
    if (output_) return true;
    // Decided once per run: a tap installed after a start without one gets no blocks until the
    // graph is stopped and started again.
    const bool wantsInput = tap_.isSet();
    const std::optional<AudioFormat> output = backend_->open(wantsInput);
    if (!output || !output->isValid()) {
        // An output format the graph cannot run counts as failure, so the devices just opened are
        // closed again.
        if (output) backend_->close();
        return false;
    }
    output_ = output;
    capturing_ = wantsInput && backend_->isInputOpen();
    outputChannels_ = output->channelCount;
    mix_.assign(outputChannels_, std::vector<float>(kMixChunkFrames, 0.0f));
    mixPlanes_.clear();
    for (auto& plane : mix_) mixPlanes_.push_back(plane.data());
    // The audio thread is not running yet, so every connected node can be set up in place.
    for (auto& entry : attached_) {
        // Slots survive stop(), so nodes connected in an earlier run, or before the first, are
        // published again here.
        if (entry.slot < 0 || !entry.node->format().isValid()) continue;
        entry.node->prepare(*output_, kMixChunkFrames);
        publish(entry.node.get(), entry.slot);
    }
    // Must come last: outputChannels_ and the mix buffers are plain fields that the audio thread
    // reads without a lock.
    backend_->resume(*this);
    return true;
}

void AudioGraph::stop() {
    std::lock_guard guard(lock_);
    if (!output_) return;
    // Closing first ends all calls into renderOutput(), so the slots can then be cleared without
    // waiting for a render.
    backend_->close();
    for (auto& slot : live_) slot.store(nullptr, std::memory_order_seq_cst);
    output_.reset();
    capturing_ = false;
}

bool AudioGraph::isRunning() const {
    std::lock_guard guard(lock_);
    return output_.has_value();
}

std::optional<AudioFormat> AudioGraph::outputFormat() const {
    std::lock_guard guard(lock_);
    return output_;
}

bool AudioGraph::isCapturing() const {
    std::lock_guard guard(lock_);
    return capturing_;
}

void AudioGraph::renderOutput(float* interleaved, std::uint32_t frames) noexcept {
    renderers_.fetch_add(1, std::memory_order_seq_cst);
    const int channels = outputChannels_;
    std::uint32_t done = 0;
    while (done < frames) {
        // Nodes were prepared for at most kMixChunkFrames, so larger requests are split: 1200
        // frames become slices of 512, 512 and 176.
        const int chunk = static_cast<int>(std::min<std::uint32_t>(frames - done, kMixChunkFrames));
        // Nodes add to the planes instead of overwriting them, so each slice has to start from
        // silence.
        for (int c = 0; c < channels; ++c) std::fill_n(mixPlanes_[c], chunk, 0.0f);
        for (auto& slot : live_) {
            if (AudioPlayerNode* node = slot.load(std::memory_order_seq_cst))
                node->renderAdd(mixPlanes_.data(), channels, chunk);
        }
        float* out = interleaved + static_cast<std::size_t>(done) * channels;
        // Interleaves the planes and limits the sum, which can exceed full scale: two nodes at 0.8
        // add up to 1.6 and are written as 1.0.
        for (int i = 0; i < chunk; ++i)
            for (int c = 0; c < channels; ++c)
                out[i * channels + c] = std::clamp(mixPlanes_[c][i], -1.0f, 1.0f);
        done += chunk;
    }
    renderers_.fetch_sub(1, std::memory_order_release);
}

void AudioGraph::deliverInput(const float* interleaved, std::uint32_t frames) noexcept {
    tap_.visit([&](Tap& tap) {
        const int channels = tap.format.channelCount;
        std::uint32_t used = 0;
        while (used < frames) {
            // Takes what the current block still needs or what is left of the input, whichever is
            // smaller. With 1024-frame blocks and 480-frame deliveries, the third call adds 64
            // frames to the 960 held, delivers the block, and starts the next with the remaining
            // 416.
            const std::uint32_t count = std::min(frames - used, tap.frames - tap.filled);
            for (std::uint32_t i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    tap.planes[c][tap.filled + i] =
                        interleaved[static_cast<std::size_t>(used + i) * channels + c];
            tap.filled += count;
            used += count;
            if (tap.filled == tap.frames) {
                tap.filled = 0;
                // The planes are reused for the next block, so the view's samples are overwritten
                // once later input arrives.
                tap.block(AudioBlockView{tap.format, tap.frames, tap.planePointers.data()});
            }
        }
    });
}

}  // namespace quorvex::audio
