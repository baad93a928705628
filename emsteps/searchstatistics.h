// The sufficient statistics of a search's fixed data, shared by all its
// evaluations of the objective, which nelmin calls with nothing but the packed
// parameter vector. A search opens a SearchStatistics for its duration
// (RAII); the first evaluation fills it from the module state, the later ones
// reuse it while the module state has the sizes and the stateRevision it was
// made at (the fits change nothing while a search runs, and objectives write
// no module state, so within a search they all share one). An
// objective called outside every search makes fresh statistics each time, so
// nothing of a finished search (or of one that ended in an exception) is ever
// used again. Made at the first evaluation, not before the search: a search
// that returns at once reads nothing.
#pragma once

#include <optional>

template <class T>
class SearchStatistics {
 public:
  SearchStatistics() : previous_(open_) { open_ = &slot_; }
  ~SearchStatistics() { open_ = previous_; }
  SearchStatistics(const SearchStatistics&) = delete;
  SearchStatistics& operator=(const SearchStatistics&) = delete;

  // The open search's statistics, or else fresh ones made in local.
  static const T& of(std::optional<T>& local) {
    std::optional<T>& target = open_ ? *open_ : local;
    if (!target || !target->current()) target.emplace();
    return *target;
  }

 private:
  static inline std::optional<T>* open_ = nullptr;
  std::optional<T> slot_;
  std::optional<T>* previous_;
};
