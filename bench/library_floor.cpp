// The resident memory a program pays only for loading the spooler's libraries (SQLite, libcurl
// with its TLS and protocol libraries, SimpleIni, the C++ runtime): it does nothing else and
// prints its own VmRSS and its parts in kB as one line of JSON. The idle benchmark sets the
// spooler's figures beside it.
#include <fstream>
#include <iostream>
#include <string>

int main() {
  std::ifstream status("/proc/self/status");
  std::string line;
  std::string json;
  for (const char* key : {"VmRSS", "RssAnon", "RssFile"}) {
    status.clear();
    status.seekg(0);
    while (std::getline(status, line)) {
      if (line.rfind(std::string(key) + ":", 0) != 0) continue;
      if (!json.empty()) json += ", ";
      json += "\"" + std::string(key) +
              "\": " + std::to_string(std::stol(line.substr(line.find(':') + 1)));
    }
  }
  std::cout << "{" << json << "}\n";
  return 0;
}
