// Several observers of the handled requests, told in the order they were added:
// the journal and the web inbox, for instance.
#pragma once

#include <vector>

#include "service.h"

namespace brevio::gateway {

class ObserverList : public RequestObserver {
 public:
  // The observer outlives the list.
  void Add(RequestObserver& observer) { observers_.push_back(&observer); }
  void Handled(const HandledRequest& handled) override {
    for (RequestObserver* observer : observers_) observer->Handled(handled);
  }
  void Answered(const HandledRequest& handled) override {
    for (RequestObserver* observer : observers_) observer->Answered(handled);
  }

 private:
  std::vector<RequestObserver*> observers_;
};

}  // namespace brevio::gateway
