/*
 * Prepares the picture to write, laid onto flattenOnto only when that colour is valid and the
 * picture has alpha, then writes it among all frames, with the source's metadata, or alone; the
 * result carries that prepared picture.
 */
#include "documentsave.h"

#include "metadatacarry.h"
#include "processing.h"

DocumentSaveResult writeDocument(const DocumentSaveRequest &request)
{
    DocumentSaveResult r;
    r.image = request.flattenOnto.isValid() && request.image.hasAlphaChannel()
                  ? mergeAlpha(request.image, request.flattenOnto)
                  : request.image;
    if (!request.frames.isEmpty()) {
        // An index outside the list fails before anything is written.
        if (request.frameIndex < 0 || request.frameIndex >= request.frames.size()) {
            r.error = QStringLiteral("There is no such frame");
            return r;
        }
        QList<FrameInfo> frames = request.frames;
        frames[request.frameIndex].image = r.image;
        r.written = writeFrames(frames, request.loopCount, request.target, &r.error);
    } else if (carriesMetadata(request.target)) {
        r.written =
            writeImageKeepingMetadata(r.image, request.target, request.source, {}, &r.error);
    } else {
        r.written = writeSingleImage(r.image, request.target, &r.error);
    }
    return r;
}
