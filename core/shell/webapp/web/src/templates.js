// The pages of the single-file templates, carried in the bundle so that a
// new document needs nothing beyond the dashboard itself.
import blank from "../../templates/blank.html";
import kanban from "../../templates/kanban.html";
import journal from "../../templates/journal.html";
import rate from "../../templates/freelance-rate-calculator.html";

export const TEMPLATE_PAGES = {
  blank,
  kanban,
  journal,
  "freelance-rate-calculator": rate,
};
