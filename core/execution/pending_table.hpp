#pragma once
// The parked task calls of one run, found by ticket without hashing. Tickets are handed out in
// increasing order and most are resumed soon, so the recent ones sit in a window indexed by
// ticket - base. When the window gets sparse because old tickets stay pending (a caller may
// never resume the tickets of a failed call), its oldest entries move to an ordered side table,
// so that memory stays proportional to the tickets still pending.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/execution/ring_queue.hpp"

namespace tovik {

template <typename Ticket, typename Task>
class PendingTable {
public:
    bool empty() const { return live_ == 0; }
    std::size_t size() const { return live_; }

    // `ticket` is greater than every ticket inserted before.
    void insert(Ticket ticket, Task task) {
        if (window_.empty()) base_ = ticket;
        while (base_ + window_.size() < ticket) window_.emplace_back();  // tickets never issued here
        window_.emplace_back(std::move(task));
        ++live_;
    }

    Task* find(Ticket ticket) {
        if (ticket >= base_ && ticket - base_ < window_.size()) {
            std::optional<Task>& slot = window_[static_cast<std::size_t>(ticket - base_)];
            return slot ? &*slot : nullptr;
        }
        auto found = old_.find(ticket);
        return found == old_.end() ? nullptr : &found->second;
    }
    const Task* find(Ticket ticket) const { return const_cast<PendingTable*>(this)->find(ticket); }

    const Task& at(Ticket ticket) const {
        const Task* task = find(ticket);
        if (task == nullptr) throw std::out_of_range("ticket not pending");
        return *task;
    }

    std::optional<Task> take(Ticket ticket) {
        std::optional<Task> taken;
        if (ticket >= base_ && ticket - base_ < window_.size()) {
            std::optional<Task>& slot = window_[static_cast<std::size_t>(ticket - base_)];
            if (!slot) return taken;
            taken = std::move(slot);
            slot.reset();
        } else {
            auto found = old_.find(ticket);
            if (found == old_.end()) return taken;
            taken = std::move(found->second);
            old_.erase(found);
        }
        --live_;
        trim();
        return taken;
    }

private:
    // Drops resumed tickets from the front, and moves still-pending ones aside while the window
    // holds more than twice as many slots as pending tickets (plus some slack). Each ticket
    // leaves the window once, so this costs constant time per ticket overall.
    void trim() {
        while (!window_.empty()) {
            std::optional<Task>& front = window_[0];
            if (front) {
                const std::size_t in_window = live_ - old_.size();
                if (window_.size() <= 2 * in_window + kSlack) break;
                old_.emplace_hint(old_.end(), base_, std::move(*front));
            }
            window_.pop_front();
            ++base_;
        }
        if (window_.empty()) base_ = 0;
    }

    static constexpr std::size_t kSlack = 32;

    RingQueue<std::optional<Task>> window_;
    Ticket base_ = 0;                // the ticket of window_[0]
    std::map<Ticket, Task> old_;     // pending tickets below base_
    std::size_t live_ = 0;
};

}  // namespace tovik
