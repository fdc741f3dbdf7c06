/*
 * Writes one scrape as text, family by family, into a single string that is handed over at the
 * end. The numbers come from two places: counters shared with the node processes, loaded one at a
 * time, and gauges the caller has already worked out. Nothing is locked, so a page is not a
 * snapshot of one instant, and a call that ends during the scrape may show in one family and not
 * yet in another.
 */
#include "host/pbhost/server/status/metrics_page.h"

#include <cstdio>

#include "common/version.h"

namespace pbhost {

namespace {

using metrics::Count;

std::string number(std::uint64_t value) { return std::to_string(value); }

// %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5", 30 gives "30" and
// 1234.567 gives "1234.57".
std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// Relaxed is enough for a number that stands alone; where one value vouches for another, the
// reader needs acquire, as with accounts_counted.
std::uint64_t load(const std::atomic<std::uint64_t>& value) { return value.load(std::memory_order_relaxed); }

// The text of one scrape, family by family.
class Exposition {
 public:
  // Must come once per name and before its samples, which is why families with labels call it
  // outside their loops.
  void family(std::string_view name, std::string_view type, std::string_view help) {
    text_ += "# HELP " + std::string(name) + " " + std::string(help) + "\n";
    text_ += "# TYPE " + std::string(name) + " " + std::string(type) + "\n";
  }
  // labels is the finished text between the braces; when it is empty the braces are left out too.
  void sample(std::string_view name, std::string_view labels, const std::string& value) {
    text_ += std::string(name);
    if (!labels.empty()) text_ += "{" + std::string(labels) + "}";
    text_ += " " + value + "\n";
  }
  void counter(std::string_view name, std::string_view help, std::uint64_t value) {
    family(name, "counter", help);
    sample(name, {}, number(value));
  }
  void gauge(std::string_view name, std::string_view help, std::uint64_t value) {
    family(name, "gauge", help);
    sample(name, {}, number(value));
  }
  // The stored buckets each count only their own range, while the format wants running totals.
  // With bounds 1 and 5 and stored counts 2, 1 and 4, the lines read le="1" 2, le="5" 3 and
  // le="+Inf" 7, and the count is 7. There is one more stored bucket than there are bounds.
  template <std::size_t Buckets>
  void histogram(std::string_view name, std::string_view help, const metrics::Histogram<Buckets>& h,
                 const double (&bounds)[Buckets]) {
    family(name, "histogram", help);
    std::uint64_t below = 0;
    // The bound is inclusive on purpose: the last pass, i == Buckets, is the +Inf bucket and must
    // not index bounds.
    for (std::size_t i = 0; i <= Buckets; ++i) {
      below += load(h.in_bucket[i]);
      const std::string le = i < Buckets ? seconds_text(bounds[i]) : "+Inf";
      sample(std::string(name) + "_bucket", "le=\"" + le + "\"", number(below));
    }
    // The sum is kept in whole milliseconds and shown in seconds: 1500 becomes 1.5.
    sample(std::string(name) + "_sum", {}, seconds_text(static_cast<double>(load(h.sum_ms)) / 1000));
    // The count is the +Inf bucket's, so that both agree while a node counts.
    sample(std::string(name) + "_count", {}, number(below));
  }
  // Moves the text out, so this is the last call on the object.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// The value goes in unescaped, so it must hold no quote, backslash or line break.
std::string label(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + std::string(value) + "\"";
}

}  // namespace

std::string metrics_page(const metrics::CounterBlock& counters, const BoardGauges& gauges) {
  Exposition page;
  // The value is a constant 1; the information is in the version label.
  page.family("glidran_build_info", "gauge", "The release of the running programs.");
  page.sample("glidran_build_info", label("version", glidran::release_version()), "1");

  page.gauge("glidran_nodes", "Nodes this server serves.", gauges.nodes);
  page.gauge("glidran_nodes_in_use", "Nodes with a caller, logged on or logging on.", gauges.nodes_in_use);
  page.gauge("glidran_blocked_address_groups", "Addresses (IPv6: /64 networks) under a rate block now.",
             gauges.blocked_groups);
  // -1 means the board has no shared folder, and the family is then left out, so that 0 can only
  // mean a lost one.
  if (gauges.shared_folder_up >= 0) {
    page.gauge("glidran_shared_folder_up",
               "1 while the board's shared status folder can be written, 0 while it is lost.",
               static_cast<std::uint64_t>(gauges.shared_folder_up));
  }

  page.family("glidran_calls_total", "counter", "Calls that have ended, by transport and why they ended.");
  for (std::size_t t = 0; t < std::size(metrics::kTransports); ++t) {
    for (std::size_t e = 0; e < metrics::kCallEnds; ++e) {
      const std::uint64_t n = load(counters.calls[t][e]);
      // Pairs of transport and end that never occurred are skipped to keep the page short; the
      // refusal and log-on families below do show their zeros.
      if (n == 0) continue;
      page.sample("glidran_calls_total",
                  label("transport", metrics::kTransports[t]) + "," + label("end", metrics::call_end_label(e)),
                  number(n));
    }
  }
  page.family("glidran_connections_refused_total", "counter", "Connections turned away at once, by reason.");
  for (std::size_t r = 0; r < metrics::kRefusalReasons; ++r) {
    page.sample("glidran_connections_refused_total",
                label("reason", metrics::refusal_word(static_cast<metrics::RefusalReason>(r))),
                number(load(counters.refused[r])));
  }

  page.family("glidran_logons_total", "counter",
              "Log-ons by result (no-such-name counts as wrong-password); none without accounts.");
  for (std::size_t r = 0; r < std::size(metrics::kLogonResults); ++r) {
    page.sample("glidran_logons_total", label("result", metrics::kLogonResults[r]), number(load(counters.logons[r])));
  }
  // Until the accounts have been counted the gauge is absent rather than a misleading 0. Acquire
  // keeps the load of accounts from being done ahead of the flag's.
  if (counters.accounts_counted.load(std::memory_order_acquire)) {
    page.gauge("glidran_accounts",
               "Accounts in the user store, as last counted (at start, a sign-up, the console's who).",
               load(counters.accounts));
  }

  const auto counted = [&](Count what) { return load(counters.counts[static_cast<std::size_t>(what)]); };
  page.counter("glidran_sent_bytes_total", "Bytes sent to callers, before the transport's framing.",
               counted(Count::BytesSent));
  page.counter("glidran_marquee_steps_total", "Steps of the scroller's marquee, on every node.",
               counted(Count::MarqueeSteps));
  page.counter("glidran_events_delivered_total", "Node events written for another node.",
               counted(Count::EventsDelivered));
  page.counter("glidran_events_failed_total", "Node events that could not be written.", counted(Count::EventsFailed));
  page.counter("glidran_events_cleared_total", "Unread node events removed after their node's caller had gone.",
               counted(Count::EventsCleared));
  page.counter("glidran_keys_dropped_total", "Keys dropped beyond a caller's key rate.", counted(Count::KeysDropped));

  page.histogram("glidran_logon_seconds", "Time from the call to the caller's name given.", counters.logon,
                 metrics::kLogonBuckets);
  page.histogram("glidran_session_seconds", "Time from the call to its end.", counters.session,
                 metrics::kSessionBuckets);
  return page.take();
}

}  // namespace pbhost
