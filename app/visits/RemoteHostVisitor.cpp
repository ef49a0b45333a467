#include "app/visits/RemoteHostVisitor.h"

#include <utility>

namespace kora {

std::string RemoteHostVisitor::AskVersion(const std::string& hostname, std::stop_token stop) {
  return AskHostVersion(hostname, args_.host_timeout, std::move(stop));
}

GatheredHost RemoteHostVisitor::Gather(const std::string& hostname, std::stop_token stop) {
  return GatherHost(hostname, args_, std::move(stop));
}

RenderedHost RemoteHostVisitor::Finish(GatheredHost gathered, const std::string& hostname) {
  return FinishVisit(std::move(gathered), hostname, judging_);
}

RenderedHost RemoteHostVisitor::Process(const std::string& hostname, std::stop_token stop) {
  return ProcessHost(hostname, args_, judging_, std::move(stop));
}

}  // namespace kora
