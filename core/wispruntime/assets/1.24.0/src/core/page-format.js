// Test release of the page runtime: the block-editor page format marker.
export const PAGE_FORMAT = 1;
