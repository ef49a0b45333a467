// What parsing one SOAP answer costs in memory: builds an answer of the given shape and size,
// parses it, and prints the peak resident memory it took (the text included) as a multiple of its
// size. Usage: soap-parse-once SHAPE MEGABYTES, SHAPE one of the names in kShapes.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "binding/BindingErrors.h"
#include "binding/SoapEnvelope.h"

namespace {

// The second number of /proc/self/statm counts resident pages, which the page size turns into KiB:
// 500 pages of 4096 bytes give 500 * 4 = 2000. If the file cannot be read, both numbers stay 0.
long residentKiB() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// On Linux ru_maxrss is in KiB and is a high-water mark that never falls, so a process can measure
// one shape only: a second would inherit the first one's peak.
long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The text grows by whole pairs of piece and close, which must balance together. Where the piece
// is balanced by itself, close is empty; "nested" opens eight elements in its piece and ends them
// in close.
struct Shape {
  std::string_view name;
  std::string_view arrayType;
  std::string_view piece;
  std::string_view close;
};

// Each shape repeats its piece inside one result: what real answers carry, then shapes dense with
// small values.
constexpr Shape kShapes[] = {
    {"rows", "ArrayOfTovraCLIStorageCoreDeviceListResult",
     "<item xsi:type=\"TovraCLIStorageCoreDeviceListResult\"><Device xsi:type=\"xsd:string\">"
     "naa.5000c500d0a1b21234</Device><DisplayName xsi:type=\"xsd:string\">Local HALVERN Disk"
     "</DisplayName><Model xsi:type=\"xsd:string\">ST1200MM0099</Model><Size xsi:type=\"xsd:long\">"
     "1144641</Size><IsSSD xsi:type=\"xsd:boolean\">false</IsSSD></item>",
     ""},
    {"props", "ObjectContent",
     "<propSet xsi:type=\"DynamicProperty\"><name xsi:type=\"xsd:string\">runtime.powerState"
     "</name><val xsi:type=\"xsd:boolean\">true</val></propSet>",
     ""},
    {"objects", "ArrayOfObjectContent",
     "<objects xsi:type=\"ObjectContent\"><obj type=\"HostSystem\" "
     "xsi:type=\"ManagedObjectReference\">host-1</obj><propSet xsi:type=\"DynamicProperty\">"
     "<name xsi:type=\"xsd:string\">name</name><val xsi:type=\"xsd:string\">hn-host</val>"
     "</propSet></objects>",
     ""},
    {"strings", "ArrayOfString", "<string xsi:type='xsd:string'>a</string>", ""},
    {"nils", "ArrayOfString", "<s xsi:nil='true'/>", ""},
    {"fields", "Rec", "<f xsi:type='xsd:int'>1</f>", ""},
    {"refs", "ArrayOfManagedObjectReference",
     "<r xsi:type='ManagedObjectReference' type='HostSystem'>host-1</r>", ""},
    {"nested", "ArrayOfR",
     "<a xsi:type='R'><a xsi:type='R'><a xsi:type='R'><a xsi:type='R'><a xsi:type='R'>"
     "<a xsi:type='R'><a xsi:type='R'><a xsi:type='R'><b xsi:type='xsd:int'>1</b>",
     "</a></a></a></a></a></a></a></a>"},
};

}  // namespace

int main(int argc, char** argv) {
  const Shape* shape = nullptr;
  for (const auto& candidate : kShapes) {
    // Testing argc here keeps argv[1] unread when it is missing; a wrong count leaves shape null
    // and ends in the usage text.
    if (argc == 3 && candidate.name == argv[1]) shape = &candidate;
  }
  if (shape == nullptr) {
    std::fprintf(stderr, "usage: %s SHAPE MEGABYTES\n", argv[0]);
    return 2;
  }
  // Megabytes are decimal and may be fractions: "0.5" gives 500000 bytes. Text that is no number
  // gives 0, and the answer then holds no piece at all.
  const auto size = static_cast<std::size_t>(std::atof(argv[2]) * 1e6);
  const long before = residentKiB();
  const std::string head =
      "<soapenv:Envelope xmlns:soapenv='http://schemas.xmlsoap.org/soap/envelope/' "
      "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'><soapenv:Body><ListResponse>"
      "<returnval xsi:type='" +
      std::string(shape->arrayType) + "'>";
  const std::string tail = "</returnval></ListResponse></soapenv:Body></soapenv:Envelope>";
  const std::size_t piece = shape->piece.size() + shape->close.size();
  std::string text;
  // The loop overshoots size by less than one piece, so this reservation covers the whole text. A
  // reallocation on the way would hold two buffers at once and raise the peak being measured.
  text.reserve(size + piece + head.size() + tail.size());
  text += head;
  while (text.size() < size) text.append(shape->piece).append(shape->close);
  text += tail;
  // Read before the parse, to show the text's share apart from the total.
  const long withText = peakKiB();
  std::string outcome = "parsed";
  try {
    kora::parseSoapResponse(text, "List");
  } catch (const kora::MalformedAnswerError& e) {
    // A refused answer is still measured; the reason takes the place of "parsed" in the row.
    outcome = e.what();
  }
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  // KiB to decimal megabytes: 51200 KiB are 52.4 MB, which for a text of 20 MB prints as 2.62 x.
  const double peak = static_cast<double>(peakKiB() - before) * 1024 / 1e6;
  std::printf("%-8s %7.1f MB  text %6.1f MB  peak %7.1f MB  %5.2f x  %s\n", argv[1], megabytes,
              static_cast<double>(withText - before) * 1024 / 1e6, peak, peak / megabytes,
              outcome.substr(0, 90).c_str());
  return 0;
}
