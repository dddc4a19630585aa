// SPDX-License-Identifier: GPL-2.0-or-later
// label_render: the label library's rendering of a 1400 x 1400 label from SVG and from PDF,
// in process and as `tavonet label`, beside ImageMagick's `convert` of the same file to a BMP.
// CPU time (user + system; a child's through RUSAGE_CHILDREN) and wall time, medians of the
// rounds. Prints a Markdown table. A benchmark, never a test.
//
//   label_render --tavonet PATH [--convert /usr/bin/convert] [--rounds N] [--template SVG]
#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "label/artwork.h"
#include "label/label_renderer.h"
#include "label/label_template.h"
#include "child_process.h"
#include "stats.h"

namespace {

using tavonet::bench::Median;
using tavonet::bench::ProcessCpuSeconds;
using tavonet::bench::Spawn;
using tavonet::bench::WallSeconds;

constexpr int kSide = 1400;
// The artwork is a 120 mm disc: this density makes it kSide pixels for convert.
const double kDensity = kSide / (120.0 / 25.4);

struct Times {
  std::vector<double> cpu, wall;
};

// Writes the file; false, with why on standard error, when that failed.
bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.close();
  if (out.fail()) std::fprintf(stderr, "label_render: cannot write %s\n", path.c_str());
  return !out.fail();
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double ChildrenCpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs argv with its output thrown away; its CPU time (and its children's) and wall time.
bool RunChild(const std::vector<std::string>& argv, Times& times) {
  std::fflush(stdout);
  const double cpu = ChildrenCpu(), wall = WallSeconds();
  const pid_t pid = Spawn(argv, -1);
  if (pid < 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  times.cpu.push_back(ChildrenCpu() - cpu);
  times.wall.push_back(WallSeconds() - wall);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The BMP's width and height, from its info header.
std::string BmpSize(const std::string& path) {
  const std::string bmp = Read(path);
  if (bmp.size() < 26 || bmp[0] != 'B' || bmp[1] != 'M') return "no BMP";
  const auto le32 = [&](size_t at) {
    return static_cast<int32_t>(static_cast<uint8_t>(bmp[at]) | static_cast<uint8_t>(bmp[at + 1]) << 8 |
                                static_cast<uint8_t>(bmp[at + 2]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 3])) << 24);
  };
  return std::to_string(le32(18)) + "x" + std::to_string(std::abs(le32(22)));
}

// A busier label than the template: 600 circles with gradients, 40 lines of text, a ring of
// paths.
std::string BusySvg() {
  std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='120mm' height='120mm' viewBox='0 0 240 240'>"
      "<defs><radialGradient id='g'><stop offset='0' stop-color='#fc6'/><stop offset='1' "
      "stop-color='#36a'/></radialGradient></defs><circle cx='120' cy='120' r='119' fill='#123'/>";
  unsigned seed = 7;
  const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < 600; ++i) {
    svg += "<circle cx='" + std::to_string(next() % 240) + "' cy='" + std::to_string(next() % 240) +
           "' r='" + std::to_string(2 + next() % 14) + "' fill='url(#g)' opacity='0.6'/>";
  }
  for (int i = 0; i < 36; ++i) {
    svg += "<path d='M120 120 L" + std::to_string(120 + 110 * std::cos(i * M_PI / 18)) + " " +
           std::to_string(120 + 110 * std::sin(i * M_PI / 18)) +
           "' stroke='#fff' stroke-width='0.4'/>";
  }
  for (int i = 0; i < 40; ++i) {
    svg += "<text x='30' y='" + std::to_string(20 + i * 5) +
           "' font-family='DejaVu Sans' font-size='4' fill='#fff'>Track " + std::to_string(i + 1) +
           " · Backup 2026 · 9f86d081884c</text>";
  }
  return svg + "</svg>";
}

// The SVG drawn by librsvg into a PDF page of 120 mm: the same artwork as a PDF.
bool SvgToPdf(const std::string& svg, const std::string& pdfPath) {
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()),
                                                 svg.size(), nullptr);
  if (handle == nullptr) return false;
  const double points = 120.0 / 25.4 * 72.0;
  cairo_surface_t* surface = cairo_pdf_surface_create(pdfPath.c_str(), points, points);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, points, points};
  const bool ok = rsvg_handle_render_document(handle, cr, &viewport, nullptr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tavonet, convert = "/usr/bin/convert", templatePath;
  int rounds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--tavonet") tavonet = argv[i + 1];
    if (arg == "--convert") convert = argv[i + 1];
    if (arg == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (arg == "--template") templatePath = argv[i + 1];
  }
  if (tavonet.empty() || templatePath.empty()) {
    std::fprintf(stderr, "usage: label_render --tavonet PATH --template SVG [--convert PATH] [--rounds N]\n");
    return 2;
  }
  char dirTemplate[] = "/tmp/tvn-label-bench-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) {
    std::fprintf(stderr, "label_render: cannot make a folder in /tmp: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string dir = dirTemplate;

  // The template with its fields filled, so that every renderer draws one and the same file.
  const tavonet::label::FilledTemplate filled = tavonet::label::FillTemplate(
      Read(templatePath), {{"title", "Backup 2026"}, {"disc", "3"}, {"discs", "7"},
                           {"date", "2026-12-31"}, {"sha256", "9f86d081884c"}});
  struct Artwork {
    std::string name, path;
  };
  std::vector<Artwork> artworks = {{"template SVG", dir + "/template.svg"},
                                   {"busy SVG", dir + "/busy.svg"},
                                   {"template PDF", dir + "/template.pdf"},
                                   {"busy PDF", dir + "/busy.pdf"}};
  if (!Write(artworks[0].path, filled.text) || !Write(artworks[1].path, BusySvg())) return 1;
  if (!SvgToPdf(filled.text, artworks[2].path) || !SvgToPdf(BusySvg(), artworks[3].path)) {
    std::fprintf(stderr, "label_render: the PDFs could not be made\n");
    return 1;
  }

  std::fflush(stdout);
  std::printf("| artwork (1400 x 1400) | label library, CPU s | label library, wall s | "
              "`tavonet label`, CPU s | `tavonet label`, wall s | `convert`, CPU s | "
              "`convert`, wall s | library CPU / convert CPU | tool CPU / convert CPU |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Artwork& art : artworks) {
    Times library, tool, magick;
    bool convertFailed = false;
    const std::string ours = dir + "/ours.bmp", theirs = dir + "/theirs.bmp";
    char density[32];
    std::snprintf(density, sizeof density, "%.3f", kDensity);
    for (int round = 0; round < rounds; ++round) {
      const double cpu = ProcessCpuSeconds(), wall = WallSeconds();
      std::string why;
      const std::optional<tavonet::label::Artwork> artwork = tavonet::label::LoadArtwork(art.path, &why);
      if (!artwork) {
        std::fprintf(stderr, "label_render: %s %s\n", art.path.c_str(), why.c_str());
        return 1;
      }
      tavonet::label::LabelRequest request;
      request.size = {kSide, kSide};
      const tavonet::label::Label label = tavonet::label::MakeLabel(*artwork, request);
      const bool written = Write(ours, std::string(label.bmp.begin(), label.bmp.end()));
      library.cpu.push_back(ProcessCpuSeconds() - cpu);
      library.wall.push_back(WallSeconds() - wall);
      if (!label.Made()) {
        std::fprintf(stderr, "label_render: %s %s\n", art.path.c_str(), label.refusal.c_str());
        return 1;
      }
      if (!written) return 1;
      if (!RunChild({tavonet, "label", art.path, "--label-size", "1400x1400", "-o", ours, "--quiet"},
                    tool)) {
        std::fprintf(stderr, "label_render: tavonet label failed on %s\n", art.path.c_str());
        return 1;
      }
      // ImageMagick's policy may refuse a format (Debian's refuses PDF): said, not measured.
      convertFailed = convertFailed ||
                      !RunChild({convert, "-density", density, "-background", "white", art.path,
                                 "-flatten", "BMP3:" + theirs},
                                magick);
    }
    std::fprintf(stderr, "%s: ours %s, convert's %s\n", art.name.c_str(), BmpSize(ours).c_str(),
                 convertFailed ? "none (convert failed)" : BmpSize(theirs).c_str());
    if (convertFailed) {
      std::printf("| %s | %.3f | %.3f | %.3f | %.3f | failed | failed | | |\n", art.name.c_str(),
                  Median(library.cpu), Median(library.wall), Median(tool.cpu), Median(tool.wall));
      continue;
    }
    std::printf("| %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.2fx | %.2fx |\n",
                art.name.c_str(), Median(library.cpu), Median(library.wall), Median(tool.cpu),
                Median(tool.wall), Median(magick.cpu), Median(magick.wall),
                Median(library.cpu) / Median(magick.cpu), Median(tool.cpu) / Median(magick.cpu));
  }
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
