// An offline App whose home and other-projects pages the headless harness
// draws at 1280 x 720 (units are pixels), for the tests of both pages.
#pragma once

#include "launcher/app/app.h"
#include "launcher/library/home_page.h"
#include "launcher/online/art_cache.h"
#include "launcher/online/projects_page.h"
#include "tests/harness/fake_game.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_harness.h"
#include "tests/support/update/update_test_kit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class HomeFixture : public ::testing::Test {
protected:
    testkit::TempDir home; // the Steam check looks here, not in the real home folder
    updatetest::ScopedEnv homeVariable{"HOME", home.path().c_str()};
    testkit::ImGuiHarness h;
    std::unique_ptr<mirvel::App> app;

    void SetUp() override {
        testkit::DataHome();
        mirvel::ResetHomePageState();
        mirvel::ResetProjectsPageState();
    }
    void TearDown() override {
        app.reset();
        mirvel::online = true;
    }
    void Start(int frames = 45, const std::string& view = "home") {
        mirvel::AppOptions o;
        o.offline = true;
        o.frames = frames;
        o.view = view;
        app = std::make_unique<mirvel::App>(o, nullptr, nullptr);
        app->Init();
    }
    void Draw(int frames = 1) {
        h.DashFrames(frames, [this] {
            if (app->view == mirvel::App::Home) mirvel::DrawHome(*app);
            if (app->view == mirvel::App::Projects) mirvel::DrawProjects(*app);
        });
    }
    void Tap(ImGuiKey key) {
        h.Press(key);
        Draw(2);
    }
};
