/*
 * Parses fault rule texts of the form ACTION:METHOD[:N[:ARG]] and keeps the armed rules, each with
 * its own count of matching calls. parse turns a text into a FaultRule or raises invalid_argument.
 * arm appends the rule with a zero count, and clear drops every rule. onCall counts a call against
 * the armed rules and returns at most one rule to fire, removing it so it fires once. One mutex
 * guards the armed list across threads.
 */
#include "Faults.h"

#include <stdexcept>

namespace quintrel::devserver {
namespace {

// Starts with one empty part, so an empty text or a trailing separator still yields a part:
// "drop:" gives {"drop", ""}, which parse rejects for its empty method.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// Accepts only a whole non-negative integer. A conversion that stops early, throws on non-digits
// or overflow, or gives a negative value ends in invalid_argument naming what.
int64_t number(const std::string& text, const char* what) {
    size_t used = 0;
    long long n = -1;
    try {
        n = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || n < 0)
        throw std::invalid_argument(std::string("fault: ") + what + " must be a number");
    return n;
}

}  // namespace

FaultRule FaultRule::parse(const std::string& text) {
    const std::vector<std::string> parts = split(text, ':');
    struct Name {
        const char* name;
        FaultAction action;
    };
    static const Name kNames[] = {{"drop", FaultAction::Drop},
                                  {"stall", FaultAction::Stall},
                                  {"malformed", FaultAction::Malformed},
                                  {"oversized", FaultAction::Oversized},
                                  {"negative", FaultAction::Negative},
                                  {"exception", FaultAction::Exception},
                                  {"unknownmethod", FaultAction::UnknownMethod},
                                  {"forget", FaultAction::Forget},
                                  {"shortcolumn", FaultAction::ShortColumn},
                                  {"wrongmember", FaultAction::WrongMember},
                                  {"hugecount", FaultAction::HugeCount},
                                  {"reset", FaultAction::Reset},
                                  {"hang", FaultAction::Hang},
                                  {"execdrop", FaultAction::ExecDrop},
                                  {"state", FaultAction::State},
                                  {"split", FaultAction::Split},
                                  {"flip", FaultAction::Flip},
                                  {"error", FaultAction::Error},
                                  {"rowform", FaultAction::RowForm}};
    FaultRule rule;
    bool known = false;
    // The names are distinct, so at most one entry matches the action part.
    for (const Name& n : kNames) {
        if (parts[0] == n.name) {
            rule.action = n.action;
            known = true;
        }
    }
    if (!known) throw std::invalid_argument("fault: unknown action '" + parts[0] + "'");
    if (parts.size() > 4) throw std::invalid_argument("fault: ACTION:METHOD[:N[:ARG]] expected");
    // Only "forget" may stand without a method, and it then keeps an empty method.
    if (parts.size() == 1) {
        if (rule.action != FaultAction::Forget) throw std::invalid_argument("fault: a method name is needed");
        return rule;
    }
    rule.method = parts[1];
    if (rule.method.empty()) throw std::invalid_argument("fault: a method name is needed");
    if (parts.size() > 2) rule.nth = number(parts[2], "N");
    // Refuses an N of 0; number already refuses negatives.
    if (rule.nth < 1) throw std::invalid_argument("fault: N counts from 1");
    if (parts.size() > 3) rule.argument = number(parts[3], "ARG");
    return rule;
}

void FaultInjector::arm(const FaultRule& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_.push_back({fault, 0});
}

void FaultInjector::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_.clear();
}

std::optional<FaultRule> FaultInjector::onCall(const std::string& method) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<FaultRule> firing;
    // Each rule whose method is the called one or "*" counts the call. The first to reach its N
    // fires and is erased.
    for (auto it = armed_.begin(); it != armed_.end();) {
        if (it->rule.method == "*" || it->rule.method == method) {
            if (++it->calls == it->rule.nth) {
                if (!firing) {
                    firing = it->rule;
                    it = armed_.erase(it);
                    continue;
                }
                // Example: drop:Open and stall:Open are both armed with N 1. The first Open call
                // brings both counts to 1, so drop fires and is erased, and stall's count goes
                // back to 0. The second Open call then fires stall.
                --it->calls;  // one fault per call: this one fires at the next call
            }
        }
        ++it;
    }
    return firing;
}

}  // namespace quintrel::devserver
