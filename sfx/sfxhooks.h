// What the sfx module installs in the scene module's particle hooks at its start.
#pragma once

void InstallParticuleHooks();
void RemoveParticuleHooks();
