// Page 5: the maker's other projects as a grid of picture cards, with the
// focused project's details and links on the left.
#pragma once

#include <cstdint>
#include <string>

namespace mirvel {

class App;
struct ProjectInfo;
struct ProjectView;

struct ProjectsPageState {
    int32_t selected = 0;
    int32_t button = 0; // 0 "Download page", 1 "View on GitHub"; the mouse moves it
    float grow[16] = {};
};

ProjectsPageState& GetProjectsPageState();
void ResetProjectsPageState(); // tests: the state a starting program has

void DrawProjects(App& app);

// The selected card after one move in a three-column grid of count cards.
int32_t ProjectsMove(int32_t selected, int32_t count, int action);
// "1 star  ·  Updated 5 Mar 2024  ·  Stable channel"
std::string ProjectFacts(const ProjectView& view, bool stableChannel);
std::string ProjectPageUrl(const ProjectInfo& row); // the project's GitHub web page

} // namespace mirvel
