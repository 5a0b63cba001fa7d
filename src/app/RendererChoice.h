#pragma once

// Where OpenGL is only a software rasterizer (Mesa's llvmpipe, softpipe or swrast: virtual
// machines and remote desktops without a graphics card), Qt Quick's OpenGL renderer draws the
// whole window on the processor at every frame, so a spinner or the recording's equalizer costs
// a core or more. Qt Quick's own software renderer redraws only what changed. Picks it there,
// unless the user chose a backend (QT_QUICK_BACKEND, QSG_RHI_BACKEND). Call once, after the
// QGuiApplication exists and before the first window. Main thread only.
void preferSoftwareRendererWithoutGpu();
