// The game editors and content tools. Until they are built
// these are the stand-ins of game/editors/editors_standin.cpp, named as the real functions.
#pragma once

// The resource export the command line asked for.
void Game_ExportFromCommandLine();
// The vehicle skin resource type (281) and the skins of every vehicle.
void InitVehiculeSkinResource();
void CreateAllVehiculeSkins();
