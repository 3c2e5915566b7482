import type { Idea } from "./prompts";

export function IdeaCard({ idea, onChoose }: { idea: Idea; onChoose: (prompt: string) => void }) {
  const Icon = idea.icon;
  return (
    <button type="button" className={`idea-card idea-${idea.style}`} onClick={() => onChoose(idea.prompt)}>
      <span className="idea-art" aria-hidden="true">
        <span className="idea-sheet">
          <Icon size={18} />
          <span>Ready for your next step</span>
        </span>
      </span>
      <span className="idea-label">{idea.label}</span>
      <span className="idea-title">{idea.title}</span>
      <span className="idea-text">{idea.text}</span>
    </button>
  );
}
