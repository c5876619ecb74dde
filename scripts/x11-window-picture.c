/* The picture that a Direct3D child window holds in a Wine session, for the wallpaper's tests
   (built by scripts/wine-desktop-session.sh; the test programs start it as a Unix program).
   Wine 8 draws such a window into an X window of its own that it keeps off the screen
   (redirected by the Composite extension, under a 1 x 1 holder at -1, -1): the screen shows the
   window behind it, but the X window holds each frame.
     x11-window-picture <width> <height> <file>
   finds the one viewable X window of that size under such a holder and writes its pixels as a
   binary PPM to <file> (through <file>.part, so that the file appears whole). Exit code 0, or 1
   when there is no display, 2 when no or more than one window matches, 3 when reading or
   writing fails. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int IsHolder(Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.x == -1 && attributes.y == -1 &&
           attributes.width == 1 && attributes.height == 1;
}

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        fprintf(stderr, "usage: x11-window-picture <width> <height> <file>\n");
        return 3;
    }
    const int width = atoi(argv[1]);
    const int height = atoi(argv[2]);
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 1;

    Window root = 0, parent = 0, found = 0;
    Window* holders = NULL;
    unsigned int holderCount = 0, matches = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &holders, &holderCount);
    for (unsigned int i = 0; i < holderCount; ++i)
    {
        if (!IsHolder(display, holders[i]))
            continue;
        Window* children = NULL;
        unsigned int childCount = 0;
        if (!XQueryTree(display, holders[i], &root, &parent, &children, &childCount))
            continue;
        for (unsigned int j = 0; j < childCount; ++j)
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[j], &attributes) && attributes.map_state == IsViewable &&
                attributes.width == width && attributes.height == height)
            {
                found = children[j];
                ++matches;
            }
        }
        if (children)
            XFree(children);
    }
    if (holders)
        XFree(holders);
    if (matches != 1)
    {
        fprintf(stderr, "x11-window-picture: %u windows of %d x %d\n", matches, width, height);
        return 2;
    }

    XImage* image = XGetImage(display, found, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image)
        return 3;
    char part[4096];
    snprintf(part, sizeof(part), "%s.part", argv[3]);
    FILE* file = fopen(part, "wb");
    if (!file)
        return 3;
    fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {(unsigned char)((pixel & image->red_mask) >> 16),
                                          (unsigned char)((pixel & image->green_mask) >> 8),
                                          (unsigned char)(pixel & image->blue_mask)};
            fwrite(rgb, 1, 3, file);
        }
    const int written = fclose(file) == 0;
    XDestroyImage(image);
    XCloseDisplay(display);
    return written && rename(part, argv[3]) == 0 ? 0 : 3;
}
