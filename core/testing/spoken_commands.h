#pragma once
// Spoken test commands for the speech recogniser: what a user says to the assistant (commands,
// questions, answers to a confirmation, wake phrases), said by flite's "slt" voice (a voice the
// en-us acoustic model reads; espeak-ng's it does not), and the word errors of what came back.
//
//   FliteSpeech speech = fliteSay("what time is it");   // 16 kHz mono samples, or the error
//   WordErrors e = wordErrors("what time is it", heard);  // e.errors / e.words is the error rate

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kestro::testing {

struct SpokenCommand {
  const char* text;
  // Answers and interruptions: recognised word for word, every time.
  bool mustBeExact = false;
};

// About twenty things a user says: confirmations and interruptions, commands, questions and wake
// phrases (with the assistant's name).
inline const std::vector<SpokenCommand>& spokenCommands() {
  static const std::vector<SpokenCommand> commands = {
      {"yes", true},
      {"no", true},
      {"stop", true},
      {"cancel"},
      {"go ahead"},
      {"never mind"},
      {"what time is it"},
      {"please turn on the lights in the kitchen"},
      {"open the calendar"},
      {"what is the weather like today"},
      {"set a timer for ten minutes"},
      {"remind me to call my mother tomorrow"},
      {"play some music"},
      {"send a message to john"},
      {"take a screenshot"},
      {"turn the volume down"},
      {"what is on my schedule this afternoon"},
      {"search the web for pizza places"},
      {"hey kestro"},
      {"hey kestro what time is it"},
      {"okay kestro open my email"},
  };
  return commands;
}

// Lower-case words of letters, digits and apostrophes.
inline std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '\'') {
      word += static_cast<char>(std::tolower(u));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

struct WordErrors {
  std::size_t errors = 0;  // substitutions, deletions and insertions
  std::size_t words = 0;   // of the reference
  WordErrors& operator+=(const WordErrors& o) {
    errors += o.errors;
    words += o.words;
    return *this;
  }
  double rate() const { return words == 0 ? 0.0 : static_cast<double>(errors) / static_cast<double>(words); }
};

// The fewest word edits that turn the reference into the hypothesis.
inline WordErrors wordErrors(std::string_view reference, std::string_view hypothesis) {
  const auto ref = wordsOf(reference);
  const auto hyp = wordsOf(hypothesis);
  std::vector<std::size_t> row(hyp.size() + 1);
  for (std::size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= ref.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= hyp.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return {row[hyp.size()], ref.size()};
}

struct FliteSpeech {
  std::vector<float> samples;  // mono
  int sampleRate = 16000;
  std::string error;  // why there are none
  bool ok() const { return !samples.empty(); }
  double seconds() const { return static_cast<double>(samples.size()) / sampleRate; }
};

// Runs a program to its end; true when it exited with 0.
inline bool runToEnd(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The bytes of a 16-bit PCM WAV: the first channel of its samples, and its rate.
inline FliteSpeech parseWave(const std::string& bytes) {
  FliteSpeech speech;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    speech.error = "not a WAV file";
    return speech;
  }
  int channels = 1, bits = 16;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      channels = u16(body + 2);
      speech.sampleRate = static_cast<int>(u32(body + 4));
      bits = u16(body + 14);
    } else if (id == "data") {
      if (bits != 16 || channels < 1) {
        speech.error = "not 16-bit PCM";
        return speech;
      }
      const std::size_t end = std::min(bytes.size(), body + size);
      const std::size_t frame = 2 * static_cast<std::size_t>(channels);
      for (std::size_t p = body; p + frame <= end; p += frame)
        speech.samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(p))) / 32768.0f);
      break;
    }
    at = body + size + (size & 1);
  }
  if (speech.samples.empty() && speech.error.empty()) speech.error = "the WAV file holds no samples";
  return speech;
}

// A 16-bit PCM WAV file: the first channel of its samples, and its rate.
inline FliteSpeech readWave(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return parseWave(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// 16-bit PCM mono WAV of the samples; false when it could not be written.
inline bool writeWave(const std::filesystem::path& file, const std::vector<float>& samples, int sampleRate) {
  std::string bytes;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto put16 = [&](std::uint16_t v) {
    bytes += static_cast<char>(v & 0xff);
    bytes += static_cast<char>(v >> 8);
  };
  bytes += "RIFF";
  put32(0);  // the size, filled in below
  bytes += "WAVEfmt ";
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(static_cast<std::uint32_t>(sampleRate));
  put32(static_cast<std::uint32_t>(sampleRate) * 2);
  put16(2);
  put16(16);
  bytes += "data";
  put32(static_cast<std::uint32_t>(samples.size() * 2));
  for (float v : samples) {
    const float clamped = std::max(-1.0f, std::min(1.0f, v));
    put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(clamped * 32767.0f)));
  }
  const auto riff = static_cast<std::uint32_t>(bytes.size() - 8);
  for (int i = 0; i < 4; ++i) bytes[4 + static_cast<std::size_t>(i)] = static_cast<char>((riff >> (8 * i)) & 0xff);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// flite's "slt" voice saying the text: its WAV kept in `wavOut` when given.
inline FliteSpeech fliteSay(const std::string& text, const std::filesystem::path& wavOut = {}) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestro-flite-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {{}, 16000, "no temporary folder"};
  const std::filesystem::path folder(pattern);
  const std::filesystem::path wav = wavOut.empty() ? folder / "speech.wav" : wavOut;
  FliteSpeech speech;
  if (!runToEnd({"flite", "-voice", "slt", "-t", text, "-o", wav.string()}))
    speech.error = "flite (Debian's flite package) could not say it";
  else
    speech = readWave(wav);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return speech;
}

}  // namespace kestro::testing
